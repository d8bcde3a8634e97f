#include "deploy/config_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace deploy {
namespace {

// The six fields of the template as given, the optional ones at their defaults.
SFTPConfig Make(std::string path, std::string host, int64_t port, std::string user,
                std::string password, std::string dir) {
  SFTPConfig config;
  config.LocalReleasePath = std::move(path);
  config.Host = std::move(host);
  config.Port = port;
  config.User = std::move(user);
  config.Password = std::move(password);
  config.RemotetDirectoryName = std::move(dir);
  return config;
}

// What the caller holds before parsing; a field the file does not fill keeps this value.
SFTPConfig Preset() {
  return Make("keep-path", "keep-host", 7, "keep-user", "keep-pw", "keep-dir");
}

// Preset() with RequestsInFlight set to `requests` and Channels to `channels`.
SFTPConfig PresetWithNumbers(int64_t requests, int64_t channels) {
  SFTPConfig config = Preset();
  config.RequestsInFlight = requests;
  config.Channels = channels;
  return config;
}

// Preset() with DeleteRemoved and PrivateKeyFile set.
SFTPConfig PresetWithOptions(bool delete_removed, std::string key_file) {
  SFTPConfig config = Preset();
  config.DeleteRemoved = delete_removed;
  config.PrivateKeyFile = std::move(key_file);
  return config;
}

// Preset() with Compression set.
SFTPConfig PresetWithCompression(bool compression) {
  SFTPConfig config = Preset();
  config.Compression = compression;
  return config;
}

auto Fields(const SFTPConfig& c) {
  return std::tie(c.LocalReleasePath, c.Host, c.Port, c.User, c.Password, c.RemotetDirectoryName,
                  c.RequestsInFlight, c.Channels, c.DeleteRemoved, c.PrivateKeyFile, c.Compression);
}

std::string Show(const SFTPConfig& c) {
  return "{" + c.LocalReleasePath + "|" + c.Host + "|" + std::to_string(c.Port) + "|" + c.User +
         "|" + c.Password + "|" + c.RemotetDirectoryName + "|" +
         std::to_string(c.RequestsInFlight) + "|" + std::to_string(c.Channels) + "|" +
         (c.DeleteRemoved ? "true" : "false") + "|" + c.PrivateKeyFile + "|" +
         (c.Compression ? "true" : "false") + "}";
}

struct ReadCase {
  std::string json;
  SFTPConfig want;
};

// Parses each case's file over Preset(); every field must come out as the case wants. The first
// file that does not parse ends the test.
void ExpectEachRead(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SFTPConfig config = Preset();
    std::string err;
    ASSERT_TRUE(ParseConfig(c.json, &config, &err)) << c.json << "\n" << err;
    EXPECT_EQ(Fields(c.want), Fields(config)) << c.json << "\n" << Show(config);
  }
}

TEST(ParseConfigTest, ReadsByTheRules) {
  const std::vector<ReadCase> cases = {
      // Every key as named.
      {R"({"LocalReleasePath": "C:\\rel", "Host": "h", "Port": 22, "User": "u",
           "Password": "p", "RemotetDirectoryName": "www"})",
       Make("C:\\rel", "h", 22, "u", "p", "www")},
      // Keys in other letter cases.
      {R"({"localreleasepath": "a", "HOST": "b", "port": 2222, "uSeR": "c", "password": "d",
           "remotetdirectoryname": "e"})",
       Make("a", "b", 2222, "c", "d", "e")},
      // An empty object, and white space of every kind around it.
      {"{}", Preset()},
      {" \r\n\t{ \n}\r\n \t", Preset()},
      // A top-level null leaves every field alone, as does null for a field.
      {"null", Preset()},
      {" null\n", Preset()},
      {R"({"Host": null, "Port": null, "User": null})", Preset()},
      // Null after a value leaves the value read before it.
      {R"({"Host": "first", "Host": null})",
       Make("keep-path", "first", 7, "keep-user", "keep-pw", "keep-dir")},
      // Repeated keys: the last one in the file counts, whatever its letter case.
      {R"({"Host": "a", "Host": "b"})",
       Make("keep-path", "b", 7, "keep-user", "keep-pw", "keep-dir")},
      {R"({"host": "a", "Host": "b"})",
       Make("keep-path", "b", 7, "keep-user", "keep-pw", "keep-dir")},
      {R"({"Host": "a", "HOST": "b"})",
       Make("keep-path", "b", 7, "keep-user", "keep-pw", "keep-dir")},
      {R"({"Port": 1, "port": 2, "PORT": 3})",
       Make("keep-path", "keep-host", 3, "keep-user", "keep-pw", "keep-dir")},
      // Unknown keys are ignored whatever their value, nested ones included.
      {R"({"Comment": "x", "Timeout": 5.5, "Flags": [1, {"Host": 3}, [null]],
           "Extra": {"Port": "no", "Deep": {"User": []}}, "Off": false, "Gone": null})",
       Preset()},
      // A key is a match only as a whole: trailing blanks or other characters make another key.
      {R"({"Host ": 1, " Host": 2, "Hosts": 3, "H\u00f6st": 4})", Preset()},
      // Values are taken exactly as written, escapes decoded.
      {R"({"Host": "  blank  ", "User": "\u00e9\t\"q\"", "Password": "a\/b\\c"})",
       Make("keep-path", "  blank  ", 7, "\u00e9\t\"q\"", "a/b\\c", "keep-dir")},
      {R"({"LocalReleasePath": "", "RemotetDirectoryName": ""})",
       Make("", "keep-host", 7, "keep-user", "keep-pw", "")},
      // "RemoteDirectoryName", in any letter case, stands in for a missing "RemotetDirectoryName";
      // where both are given, wherever they stand, the documented key counts, even as null.
      {R"({"RemoteDirectoryName": "www"})",
       Make("keep-path", "keep-host", 7, "keep-user", "keep-pw", "www")},
      {R"({"remotedirectoryname": ""})",
       Make("keep-path", "keep-host", 7, "keep-user", "keep-pw", "")},
      {R"({"RemoteDirectoryName": "a", "REMOTEDIRECTORYNAME": "b"})",
       Make("keep-path", "keep-host", 7, "keep-user", "keep-pw", "b")},
      {R"({"RemoteDirectoryName": null})", Preset()},
      {R"({"RemoteDirectoryName": "alias", "RemotetDirectoryName": "doc"})",
       Make("keep-path", "keep-host", 7, "keep-user", "keep-pw", "doc")},
      {R"({"remotetdirectoryname": "doc", "RemoteDirectoryName": "alias"})",
       Make("keep-path", "keep-host", 7, "keep-user", "keep-pw", "doc")},
      {R"({"RemotetDirectoryName": null, "RemoteDirectoryName": "alias"})", Preset()},
      // Ports are read over the whole signed 64-bit range; checking them is the caller's job.
      {R"({"Port": 0})", Make("keep-path", "keep-host", 0, "keep-user", "keep-pw", "keep-dir")},
      {R"({"Port": -0})", Make("keep-path", "keep-host", 0, "keep-user", "keep-pw", "keep-dir")},
      {R"({"Port": -22})", Make("keep-path", "keep-host", -22, "keep-user", "keep-pw", "keep-dir")},
      {R"({"Port": 65536})",
       Make("keep-path", "keep-host", 65536, "keep-user", "keep-pw", "keep-dir")},
      {R"({"Port": 9223372036854775807})",
       Make("keep-path", "keep-host", INT64_MAX, "keep-user", "keep-pw", "keep-dir")},
      {R"({"Port": -9223372036854775808})",
       Make("keep-path", "keep-host", INT64_MIN, "keep-user", "keep-pw", "keep-dir")},
  };
  ExpectEachRead(cases);
}

TEST(ParseConfigTest, ReadsRequestsInFlightAndChannelsAsOptionalWholeNumbers) {
  SFTPConfig port_and_requests = PresetWithNumbers(64, 1);
  port_and_requests.Port = 22;
  const std::vector<ReadCase> cases = {
      // Missing or null: one request at a time, on one channel.
      {"{}", PresetWithNumbers(1, 1)},
      {R"({"RequestsInFlight": null})", PresetWithNumbers(1, 1)},
      {R"({"Channels": null})", PresetWithNumbers(1, 1)},
      {R"({"Extra": {"RequestsInFlight": 64}})", PresetWithNumbers(1, 1)},
      {R"({"Extra": {"Channels": 4}})", PresetWithNumbers(1, 1)},
      {R"({"Channel": 4, "Channels ": 4})", PresetWithNumbers(1, 1)},
      {R"({"RequestsInFlight": 64})", PresetWithNumbers(64, 1)},
      {R"({"requestsinflight": 64})", PresetWithNumbers(64, 1)},
      {R"({"REQUESTSINFLIGHT": 2})", PresetWithNumbers(2, 1)},
      {R"({"Channels": 4})", PresetWithNumbers(1, 4)},
      {R"({"channels": 16})", PresetWithNumbers(1, 16)},
      {R"({"CHANNELS": 2})", PresetWithNumbers(1, 2)},
      // The last of repeated keys counts; null after a value leaves it.
      {R"({"RequestsInFlight": 8, "requestsInFlight": 64})", PresetWithNumbers(64, 1)},
      {R"({"RequestsInFlight": 64, "RequestsInFlight": null})", PresetWithNumbers(64, 1)},
      {R"({"Channels": 8, "channels": 4})", PresetWithNumbers(1, 4)},
      {R"({"Channels": 4, "Channels": null})", PresetWithNumbers(1, 4)},
      // Each number key fills its own field, in either order.
      {R"({"RequestsInFlight": 64, "Port": 22})", port_and_requests},
      {R"({"Port": 22, "RequestsInFlight": 64})", port_and_requests},
      {R"({"RequestsInFlight": 64, "Channels": 4})", PresetWithNumbers(64, 4)},
      {R"({"Channels": 4, "RequestsInFlight": 64})", PresetWithNumbers(64, 4)},
      // Read as written whatever the value; the range is checked by the caller.
      {R"({"RequestsInFlight": 0})", PresetWithNumbers(0, 1)},
      {R"({"RequestsInFlight": -1})", PresetWithNumbers(-1, 1)},
      {R"({"RequestsInFlight": 1025})", PresetWithNumbers(1025, 1)},
      {R"({"RequestsInFlight": 9223372036854775807})", PresetWithNumbers(INT64_MAX, 1)},
      {R"({"Channels": 0})", PresetWithNumbers(1, 0)},
      {R"({"Channels": -1})", PresetWithNumbers(1, -1)},
      {R"({"Channels": 17})", PresetWithNumbers(1, 17)},
      {R"({"Channels": -9223372036854775808})", PresetWithNumbers(1, INT64_MIN)},
  };
  ExpectEachRead(cases);
}

TEST(ParseConfigTest, ReadsDeleteRemovedAndPrivateKeyFileAsOptionalKeys) {
  SFTPConfig both_and_password = PresetWithOptions(true, "/k");
  both_and_password.Password = "";
  const std::vector<ReadCase> cases = {
      // Missing or null: no removal, and the password logs in.
      {"{}", PresetWithOptions(false, "")},
      {R"({"DeleteRemoved": null, "PrivateKeyFile": null})", PresetWithOptions(false, "")},
      {R"({"Extra": {"DeleteRemoved": true, "PrivateKeyFile": "/k"}})",
       PresetWithOptions(false, "")},
      // As written, in any letter case.
      {R"({"DeleteRemoved": true})", PresetWithOptions(true, "")},
      {R"({"DeleteRemoved": false})", PresetWithOptions(false, "")},
      {R"({"deleteremoved": true})", PresetWithOptions(true, "")},
      {R"({"DELETEREMOVED": true})", PresetWithOptions(true, "")},
      {R"({"PrivateKeyFile": "C:\\Users\\me\\.ssh\\id_ed25519"})",
       PresetWithOptions(false, "C:\\Users\\me\\.ssh\\id_ed25519")},
      {R"({"privatekeyfile": "/home/me/.ssh/id_rsa"})",
       PresetWithOptions(false, "/home/me/.ssh/id_rsa")},
      {R"({"PRIVATEKEYFILE": "cl\u00e9"})", PresetWithOptions(false, "cl\u00e9")},
      {R"({"PrivateKeyFile": ""})", PresetWithOptions(false, "")},
      // The last of repeated keys counts; null after a value leaves it.
      {R"({"DeleteRemoved": true, "deleteRemoved": false})", PresetWithOptions(false, "")},
      {R"({"DeleteRemoved": true, "DeleteRemoved": null})", PresetWithOptions(true, "")},
      {R"({"PrivateKeyFile": "/a", "privateKeyFile": "/b"})", PresetWithOptions(false, "/b")},
      {R"({"PrivateKeyFile": "/a", "PrivateKeyFile": null})", PresetWithOptions(false, "/a")},
      // Each key fills its own field, whatever stands around it.
      {R"({"PrivateKeyFile": "/k", "Password": "", "DeleteRemoved": true})", both_and_password},
      {R"({"DeleteRemoved": true, "Password": "", "PrivateKeyFile": "/k"})", both_and_password},
  };
  ExpectEachRead(cases);
}

TEST(ParseConfigTest, ReadsCompressionAsAnOptionalFlag) {
  SFTPConfig with_removal = PresetWithCompression(true);
  with_removal.DeleteRemoved = true;
  const std::vector<ReadCase> cases = {
      // Missing or null: no compression.
      {"{}", PresetWithCompression(false)},
      {R"({"Compression": null})", PresetWithCompression(false)},
      {R"({"Extra": {"Compression": true}})", PresetWithCompression(false)},
      {R"({"Compressions": true, "Compress": true})", PresetWithCompression(false)},
      // As written, in any letter case.
      {R"({"Compression": true})", PresetWithCompression(true)},
      {R"({"Compression": false})", PresetWithCompression(false)},
      {R"({"compression": true})", PresetWithCompression(true)},
      {R"({"COMPRESSION": true})", PresetWithCompression(true)},
      // The last of repeated keys counts; null after a value leaves it.
      {R"({"Compression": true, "compression": false})", PresetWithCompression(false)},
      {R"({"Compression": false, "Compression": true})", PresetWithCompression(true)},
      {R"({"Compression": true, "Compression": null})", PresetWithCompression(true)},
      // The two flags fill their own fields.
      {R"({"Compression": true, "DeleteRemoved": true})", with_removal},
      {R"({"DeleteRemoved": true, "compression": true})", with_removal},
      {R"({"DeleteRemoved": false, "Compression": true})", PresetWithCompression(true)},
      {R"({"DeleteRemoved": true, "Compression": false})", PresetWithOptions(true, "")},
  };
  ExpectEachRead(cases);
}

struct FaultCase {
  std::string json;
  std::string err;
};

TEST(ParseConfigTest, RejectsFaultsWithASentence) {
  const std::vector<FaultCase> cases = {
      // Nothing to read.
      {"", "the file is empty"},
      {" \r\n\t ", "the file holds only white space"},
      {"\xEF\xBB\xBF{}", "the file begins with a byte-order mark; save it as UTF-8 without BOM"},
      {"\xFF\xFE{}", "the file begins with a UTF-16 byte-order mark; save it as UTF-8 without BOM"},
      {std::string("{}\0", 3),
       "syntax error at line 1, column 3: unexpected NUL byte; save the file as UTF-8"},
      // Not an object at the top level.
      {"[]", "expected an object at the top level, found an array"},
      {" \"x\" ", "expected an object at the top level, found a text"},
      {"22", "expected an object at the top level, found a number"},
      {"true", "expected an object at the top level, found true"},
      {"false", "expected an object at the top level, found false"},
      // A port that is not a whole number of the signed 64-bit range.
      {R"({"Port": "22"})", R"("Port" at line 1: expected a whole number, found a text)"},
      {R"({"Port": 22.0})", R"("Port" at line 1: expected a whole number, found 22.0)"},
      {R"({"port": 2e1})", R"("port" at line 1: expected a whole number, found 2e1)"},
      {R"({"Port": 1E+2})", R"("Port" at line 1: expected a whole number, found 1E+2)"},
      {R"({"Port": true})", R"("Port" at line 1: expected a whole number, found true)"},
      {R"({"Port": {}})", R"("Port" at line 1: expected a whole number, found an object)"},
      {R"({"Port": [22]})", R"("Port" at line 1: expected a whole number, found an array)"},
      {R"({"Port": 9223372036854775808})",
       R"("Port" at line 1: the number 9223372036854775808 is out of range)"},
      {R"({"Port": -9223372036854775809})",
       R"("Port" at line 1: the number -9223372036854775809 is out of range)"},
      {R"({"Port": 99999999999999999999})",
       R"("Port" at line 1: the number 99999999999999999999 is out of range)"},
      // RequestsInFlight, optional as it is, faults as Port does.
      {R"({"RequestsInFlight": "64"})",
       R"("RequestsInFlight" at line 1: expected a whole number, found a text)"},
      {R"({"requestsinflight": true})",
       R"("requestsinflight" at line 1: expected a whole number, found true)"},
      {R"({"RequestsInFlight": 2.5})",
       R"("RequestsInFlight" at line 1: expected a whole number, found 2.5)"},
      {R"({"RequestsInFlight": {"n": 64}})",
       R"("RequestsInFlight" at line 1: expected a whole number, found an object)"},
      {R"({"RequestsInFlight": [64]})",
       R"("RequestsInFlight" at line 1: expected a whole number, found an array)"},
      {R"({"RequestsInFlight": 9223372036854775808})",
       R"("RequestsInFlight" at line 1: the number 9223372036854775808 is out of range)"},
      {R"({"RequestsInFlight": -99999999999999999999})",
       R"("RequestsInFlight" at line 1: the number -99999999999999999999 is out of range)"},
      {R"({"RequestsInFlight": 64, "Port": "22"})",
       R"("Port" at line 1: expected a whole number, found a text)"},
      // So does Channels.
      {R"({"Channels": "4"})", R"("Channels" at line 1: expected a whole number, found a text)"},
      {R"({"channels": true})", R"("channels" at line 1: expected a whole number, found true)"},
      {R"({"Channels": 4.0})", R"("Channels" at line 1: expected a whole number, found 4.0)"},
      {R"({"CHANNELS": {"n": 4}})",
       R"("CHANNELS" at line 1: expected a whole number, found an object)"},
      {R"({"Channels": [4]})", R"("Channels" at line 1: expected a whole number, found an array)"},
      {R"({"Channels": 9223372036854775808})",
       R"("Channels" at line 1: the number 9223372036854775808 is out of range)"},
      {R"({"Channels": 4, "RequestsInFlight": "64"})",
       R"("RequestsInFlight" at line 1: expected a whole number, found a text)"},
      // DeleteRemoved takes JSON true or false only.
      {R"({"DeleteRemoved": "true"})",
       R"("DeleteRemoved" at line 1: expected true or false, found a text)"},
      {R"({"deleteremoved": 1})",
       R"("deleteremoved" at line 1: expected true or false, found a number)"},
      {R"({"DeleteRemoved": 0})",
       R"("DeleteRemoved" at line 1: expected true or false, found a number)"},
      {R"({"DeleteRemoved": 1.0})",
       R"("DeleteRemoved" at line 1: expected true or false, found a number)"},
      {R"({"DeleteRemoved": 99999999999999999999})",
       R"("DeleteRemoved" at line 1: expected true or false, found a number)"},
      {R"({"DeleteRemoved": {}})",
       R"("DeleteRemoved" at line 1: expected true or false, found an object)"},
      {R"({"DELETEREMOVED": [true]})",
       R"("DELETEREMOVED" at line 1: expected true or false, found an array)"},
      {R"({"DeleteRemoved": true, "Port": false})",
       R"("Port" at line 1: expected a whole number, found false)"},
      // Compression takes JSON true or false only.
      {R"({"Compression": "true"})",
       R"("Compression" at line 1: expected true or false, found a text)"},
      {R"({"compression": "zlib"})",
       R"("compression" at line 1: expected true or false, found a text)"},
      {R"({"Compression": 1})",
       R"("Compression" at line 1: expected true or false, found a number)"},
      {R"({"COMPRESSION": 0})",
       R"("COMPRESSION" at line 1: expected true or false, found a number)"},
      {R"({"Compression": 9.5})",
       R"("Compression" at line 1: expected true or false, found a number)"},
      {R"({"Compression": 99999999999999999999})",
       R"("Compression" at line 1: expected true or false, found a number)"},
      {R"({"Compression": {"on": true}})",
       R"("Compression" at line 1: expected true or false, found an object)"},
      {R"({"Compression": [true]})",
       R"("Compression" at line 1: expected true or false, found an array)"},
      {"{\n\"Host\": \"h\",\n\"Compression\": \"yes\"\n}",
       R"("Compression" at line 3: expected true or false, found a text)"},
      {R"({"Compression": true, "DeleteRemoved": "no"})",
       R"("DeleteRemoved" at line 1: expected true or false, found a text)"},
      // PrivateKeyFile takes a text only.
      {R"({"PrivateKeyFile": true})", R"("PrivateKeyFile" at line 1: expected a text, found true)"},
      {R"({"privateKeyFile": 5})",
       R"("privateKeyFile" at line 1: expected a text, found a number)"},
      {R"({"PrivateKeyFile": ["/k"]})",
       R"("PrivateKeyFile" at line 1: expected a text, found an array)"},
      {R"({"PrivateKeyFile": {"path": "/k"}})",
       R"("PrivateKeyFile" at line 1: expected a text, found an object)"},
      {R"({"PrivateKeyFile": "/k", "Host": true})",
       R"("Host" at line 1: expected a text, found true)"},
      // Something other than a text where a text is expected.
      {R"({"Host": 5})", R"("Host" at line 1: expected a text, found a number)"},
      {R"({"user": false})", R"("user" at line 1: expected a text, found false)"},
      {R"({"Password": 1.5})", R"("Password" at line 1: expected a text, found a number)"},
      {R"({"remoteDirectoryName": 5})",
       R"("remoteDirectoryName" at line 1: expected a text, found a number)"},
      {R"({"RemotetDirectoryName": "a", "RemoteDirectoryName": []})",
       R"("RemoteDirectoryName" at line 1: expected a text, found an array)"},
      {R"({"LocalReleasePath": ["a"]})",
       R"("LocalReleasePath" at line 1: expected a text, found an array)"},
      {R"({"REMOTETDIRECTORYNAME": {"a": "b"}})",
       R"("REMOTETDIRECTORYNAME" at line 1: expected a text, found an object)"},
      // The line is the one of the value, also when a number is followed by a line feed.
      {"{\n\t\"Host\": \"h\",\n\n\t\"Port\":\n\t\t\"22\"\n}",
       R"("Port" at line 5: expected a whole number, found a text)"},
      {"{\n\t\"Host\": 3\n}", R"("Host" at line 2: expected a text, found a number)"},
      // The first fault in the file is the one reported.
      {R"({"Host": 1, "Port": "x"})", R"("Host" at line 1: expected a text, found a number)"},
      // Text after the object.
      {"{} x", "syntax error at line 1, column 4: expected the end of the file"},
      {"{}{}", "syntax error at line 1, column 3: expected the end of the file"},
      {"{}\n}", "syntax error at line 2, column 1: expected the end of the file"},
      {"{} 22", "syntax error at line 1, column 4: expected the end of the file"},
      {"null null", "syntax error at line 1, column 6: expected the end of the file"},
      // A syntax fault anywhere wins over a value of the wrong kind before it.
      {R"({"Port": "22",)",
       "syntax error at line 1, column 15: unexpected end of the file; expected a key in double "
       "quotes"},
      // Broken syntax inside the object.
      {"{\n\t\"Host\": \"h\"\n\t\"Port\": 22\n}",
       "syntax error at line 3, column 2: expected ',' or '}'"},
      {R"({"Host": "h" "a\"b"})", "syntax error at line 1, column 14: expected ',' or '}'"},
      {R"({"Host": "h",})", "syntax error at line 1, column 14: expected a key in double quotes"},
      {R"({"Host" "h"})", "syntax error at line 1, column 9: expected ':' after the key"},
      {R"({"Host": })", "syntax error at line 1, column 10: expected a value"},
      {R"({Host: "h"})", "syntax error at line 1, column 2: expected a key in double quotes"},
      {R"({"Host": localhost})",
       "syntax error at line 1, column 10: expected a value; a text must be in double quotes"},
      {R"({"Port": tru})",
       "syntax error at line 1, column 10: expected a value; a text must be in double quotes"},
      {"nul",
       "syntax error at line 1, column 1: expected a value; a text must be in double quotes"},
      {R"({"Port": 0x16})", "syntax error at line 1, column 11: expected ',' or '}'"},
      {R"({"Port": -})",
       "syntax error at line 1, column 11: invalid number, expected digit after '-'"},
      {R"({"LocalReleasePath": "C:\deploy"})",
       "syntax error at line 1, column 26: unknown escape after a backslash in a text; write a "
       "backslash itself as \\\\"},
      {R"({"Host": "h)", "syntax error at line 1, column 12: a text is missing its closing quote"},
      {"{\"Host\": \"h\n}",
       "syntax error at line 1, column 12: line break inside a text; is a closing quote missing?"},
      {"{\"Host\": \"a\tb\"}",
       "syntax error at line 1, column 12: in a text, control character U+0009 (HT) must be "
       "escaped to \\u0009 or \\t"},
      {"{\"Host\": \"\xC3\x28\"}",
       "syntax error at line 1, column 12: a text holds a byte that is not valid UTF-8; save the "
       "file as UTF-8"},
      {R"({"Host": "h")",
       "syntax error at line 1, column 13: unexpected end of the file; expected ',' or '}'"},
      {"{\n",
       "syntax error at line 2, column 1: unexpected end of the file; expected a key in double "
       "quotes"},
      {"\xEF{}",
       "syntax error at line 1, column 2: the file begins with a broken byte-order mark; save it "
       "as UTF-8 without BOM"},
      // Columns count characters, not bytes.
      {"{\"H\xC3\xA9\xC3\xA9\": 1 2}", "syntax error at line 1, column 11: expected ',' or '}'"},
      // A number too large for the parser, even under a key of no field.
      {R"({"Extra": 1e999})",
       "syntax error at line 1, column 11: the number 1e999 is out of range"},
      // A broken text whose words are those of the parser's overflow message is still a broken
      // text (found by fuzz/config_fuzzer).
      {R"({"Host": "number overflow parsing '1\q"})",
       "syntax error at line 1, column 38: unknown escape after a backslash in a text; write a "
       "backslash itself as \\\\"},
  };
  for (const FaultCase& c : cases) {
    SFTPConfig config = Preset();
    std::string err;
    EXPECT_FALSE(ParseConfig(c.json, &config, &err)) << c.json;
    EXPECT_EQ(c.err, err) << c.json;
    EXPECT_EQ(Fields(Preset()), Fields(config)) << "changed on a fault: " << c.json;
  }
}

TEST(ParseConfigTest, NeverShowsTheLibrarysCodes) {
  const std::vector<std::string> broken = {"{",         "[",           "{\"a\":", "}",
                                           ",",         "{\"a\" 1}",   "[1,]",    "{\"a\":1,}",
                                           "\"\\u12\"", "\"\\uD800\"", "1.",      "01"};
  for (const std::string& json : broken) {
    SFTPConfig config;
    std::string err;
    EXPECT_FALSE(ParseConfig(json, &config, &err)) << json;
    EXPECT_EQ(0u, err.rfind("syntax error at line 1, column ", 0)) << json << ": " << err;
    EXPECT_EQ(std::string::npos, err.find("json.exception")) << json << ": " << err;
    EXPECT_EQ(std::string::npos, err.find("literal")) << json << ": " << err;
  }
}

TEST(ConfigTemplateTextTest, ReadsBackAsWritten) {
  const SFTPConfig written = Make("C:\\rel \"x\"", "h\u00e9", -9, "u\n", "p\\", "/www/");
  SFTPConfig read;
  std::string err;
  ASSERT_TRUE(ParseConfig(ConfigTemplateText(written), &read, &err)) << err;
  EXPECT_EQ(Fields(written), Fields(read)) << Show(read);
}

TEST(ConfigTemplateTextTest, TabsAndNoFinalLineFeed) {
  EXPECT_EQ(
      "{\n\t\"LocalReleasePath\": \"r\",\n\t\"Host\": \"h\",\n\t\"Port\": 22,\n\t\"User\": "
      "\"u\",\n\t\"Password\": \"\",\n\t\"RemotetDirectoryName\": \"\"\n}",
      ConfigTemplateText(Make("r", "h", 22, "u", "", "")));
}

// The template holds the six keys of every earlier file, never the optional ones.
TEST(ConfigTemplateTextTest, LeavesTheOptionalKeysOut) {
  SFTPConfig config = Make("r", "h", 22, "u", "", "");
  config.RequestsInFlight = 64;
  config.Channels = 4;
  config.DeleteRemoved = true;
  config.PrivateKeyFile = "/home/me/.ssh/id_ed25519";
  config.Compression = true;
  EXPECT_EQ(
      "{\n\t\"LocalReleasePath\": \"r\",\n\t\"Host\": \"h\",\n\t\"Port\": 22,\n\t\"User\": "
      "\"u\",\n\t\"Password\": \"\",\n\t\"RemotetDirectoryName\": \"\"\n}",
      ConfigTemplateText(config));
}

// Bytes that are not UTF-8 cannot make the template fail: each becomes U+FFFD.
TEST(ConfigTemplateTextTest, ReplacesBytesThatAreNotUtf8) {
  const std::string text = ConfigTemplateText(Make("a\xFF\xC3", "h", 22, "u", "", ""));
  EXPECT_NE(std::string::npos, text.find("\"a\xEF\xBF\xBD\xEF\xBF\xBD\""));
}

}  // namespace
}  // namespace deploy
