#include "deploy/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "msg/screens.h"
#include "sys/files.h"
#include "sys/paths.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace deploy {
namespace {

namespace fs = std::filesystem;

// `name` with `value` as a member after others, or nothing for an empty `value`.
std::string Member(const char* name, const std::string& value) {
  return value.empty() ? "" : std::string(", \"") + name + "\": " + value;
}

// The message of `stop`, or "" when the configuration was accepted.
std::string MessageOf(const std::optional<Stop>& stop) { return stop ? stop->message : ""; }

class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(wd_ / "release");
    std::ofstream(wd_ / "plain-file") << "x";
  }

  std::optional<Stop> Load(const std::string& json, RunSettings* settings) {
    std::ofstream(wd_ / "sftpConfig.json", std::ios::binary) << json;
    return LoadConfig(Wd(), settings);
  }
  std::string Wd() { return testing_support::Utf8Path(wd_); }
  // A path as the configuration file gives it.
  std::string InJson(const std::string& name) {
    return testing_support::GenericUtf8Path(wd_ / name);
  }
  std::string Release() { return InJson("release"); }
  // The file's keys up to "User", each valid, before a test's own keys and the closing brace.
  std::string UpToUser() {
    return R"({"LocalReleasePath": ")" + Release() + R"(", "Host": "h", "Port": 22, "User": "u")";
  }
  // Loads a file of valid keys, a password among them, with `name` given `value` ("" leaves the
  // key out).
  std::optional<Stop> LoadWith(const char* name, const std::string& value, RunSettings* settings) {
    return Load(UpToUser() + R"(, "Password": "p")" + Member(name, value) + "}", settings);
  }

  testing_support::ScratchDir scratch_;
  const fs::path& wd_ = scratch_.path();
};

const std::string kEmpty = "\n";

TEST_F(ConfigTest, MissingFileCreatesTheTemplateAndStops) {
  RunSettings settings;
  std::optional<Stop> stop = LoadConfig(Wd(), &settings);
  ASSERT_TRUE(stop);
  EXPECT_EQ(
      "Welcome!\n SFTP configuration file 'sftpConfig.json' has been created\n"
      " Set your connection data abd run the program again\n",
      stop->message);
  EXPECT_FALSE(stop->error);
  std::string content;
  ASSERT_TRUE(sys::ReadFile(sys::JoinPath(Wd(), "sftpConfig.json"), &content));
  EXPECT_EQ(
      "{\n\t\"LocalReleasePath\": \"\",\n\t\"Host\": \"\",\n\t\"Port\": 22,\n\t\"User\": \"\",\n"
      "\t\"Password\": \"\",\n\t\"RemotetDirectoryName\": \"\"\n}",
      content);
  std::string why;
  EXPECT_TRUE(testing_support::IsOwnerOnly(wd_ / "sftpConfig.json", &why)) << why;

  // The untouched template stops at the first empty value.
  stop = LoadConfig(Wd(), &settings);
  ASSERT_TRUE(stop);
  EXPECT_EQ("Error in 'sftpConfig.json' configuration file\n Key \"LocalReleasePath\" is empty!\n",
            stop->message);
}

TEST_F(ConfigTest, TemplateThatCannotBeWrittenStops) {
  RunSettings settings;
  const std::string dir = sys::JoinPath(Wd(), "no-such-dir");
  std::optional<Stop> stop = LoadConfig(dir, &settings);
  ASSERT_TRUE(stop);
  const std::string file = sys::JoinPath(dir, "sftpConfig.json");
  EXPECT_EQ("JSON WriteFile(sys) error: " + file + "\n", stop->message);
  EXPECT_EQ("open " + file + ": " + testing_support::kNoSuchPath, stop->error.value_or(""));
}

std::string Empty(const char* key) {
  return std::string("Error in 'sftpConfig.json' configuration file\n Key \"") + key +
         "\" is empty!\n";
}
const char kPortStop[] =
    "Error in 'sftpConfig.json' configuration file\n Key \"Port\": is not a valid number!\n";
const char kRequestsStop[] =
    "Error in 'sftpConfig.json' configuration file\n"
    " Key \"RequestsInFlight\": is not a number from 1 to 1024!\n";
const char kChannelsStop[] =
    "Error in 'sftpConfig.json' configuration file\n"
    " Key \"Channels\": is not a number from 1 to 16!\n";
const char kSyntaxStop[] =
    "Error in 'sftpConfig.json' syntax\n Check for quotes, commas or backslashes\n";

TEST_F(ConfigTest, FileThatCannotBeReadSaysWhy) {
  fs::create_directory(wd_ / "sftpConfig.json");
  RunSettings settings;
  std::optional<Stop> stop = LoadConfig(Wd(), &settings);
  ASSERT_TRUE(stop);
  EXPECT_EQ("Error in 'sftpConfig.json' syntax\n Check for quotes, commas or backslashes\n",
            stop->message);
  EXPECT_EQ("the file is empty; reading it failed: not a regular file", stop->error.value_or(""));
}

TEST_F(ConfigTest, ChecksInOrderFirstFailureStops) {
  const std::string rel = Release();
  const std::string missing = InJson("nope");
  const struct {
    std::string json;
    std::string message;  // "" when the configuration is accepted
  } cases[] = {
      {"{}", Empty("LocalReleasePath")},
      {"null", Empty("LocalReleasePath")},
      {R"({"LocalReleasePath": ")" + missing + R"(", "Host": ""})",
       "Error: " + missing +
           "\n Release directory not found!\n 1. Does release path exist?\n"
           " 2. Is \"LocalReleasePath\" correctly set in sftpConfig.json?\n"},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Port": 0})", Empty("Host")},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h"})", kPortStop},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": null})", kPortStop},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": -22})", kPortStop},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": 22})", Empty("User")},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": 22, "User": "u"})",
       Empty("Password")},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": " ", "Port": 70000, "User": " ",
          "Password": " "})",
       ""},
      {R"({"LocalReleasePath": ")" + InJson("plain-file") +
           R"(", "Host": "h", "Port": 1, "User": "u", "Password": "p"})",
       ""},
      {R"({"localreleasepath": ")" + rel + R"(", "HOST": "h", "port": 2, "uSeR": "u",
          "password": "p", "Unknown": {"x": [1]}})",
       ""},
      {"", kSyntaxStop},
      {"  \n", kSyntaxStop},
      {"\xEF\xBB\xBF{}", kSyntaxStop},
      {R"({"Port": "22"})", kSyntaxStop},
      {R"({"Port": 22.5})", kSyntaxStop},
      {R"({"LocalReleasePath": "C:\Users\site"})", kSyntaxStop},
      {R"({"RequestsInFlight": "64"})", kSyntaxStop},
      {R"({"Channels": "4"})", kSyntaxStop},
      {R"({"Channels": 4.0})", kSyntaxStop},
      {R"({"DeleteRemoved": "yes"})", kSyntaxStop},
      {R"({"Compression": "yes"})", kSyntaxStop},
      {R"({"PrivateKeyFile": false})", kSyntaxStop},
      // RequestsInFlight is checked after every other value.
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "", "RequestsInFlight": 0})",
       Empty("Host")},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": 22, "User": "u",
          "RequestsInFlight": 1025})",
       Empty("Password")},
      // Channels comes right after RequestsInFlight, and after every other value too.
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": 22, "User": "u",
          "Channels": 0})",
       Empty("Password")},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": 22, "User": "u",
          "Password": "p", "RequestsInFlight": 0, "Channels": 17})",
       kRequestsStop},
      {R"({"LocalReleasePath": ")" + rel + R"(", "Host": "h", "Port": 22, "User": "u",
          "Password": "p", "Channels": 17, "RequestsInFlight": 1024})",
       kChannelsStop},
      {"{} x", kSyntaxStop},
  };
  for (const auto& test : cases) {
    RunSettings settings;
    std::optional<Stop> stop = Load(test.json, &settings);
    EXPECT_EQ(test.message, MessageOf(stop)) << test.json;
    if (stop && test.message == kSyntaxStop) {
      EXPECT_TRUE(stop->error && !stop->error->empty()) << test.json;
    } else if (stop) {
      EXPECT_FALSE(stop->error) << test.json;
    }
  }
}

TEST_F(ConfigTest, RequestsInFlightFrom1To1024AndChannelsFrom1To16) {
  const struct {
    const char* key;
    std::string value;    // the key's value in the file; "" leaves the key out
    std::string message;  // "" when the configuration is accepted
    int requests;         // when accepted, what the run keeps outstanding
    int channels;         // when accepted, the sessions that carry the files
  } cases[] = {
      {"RequestsInFlight", "", "", 1, 1},
      {"RequestsInFlight", "null", "", 1, 1},
      {"RequestsInFlight", "1", "", 1, 1},
      {"RequestsInFlight", "2", "", 2, 1},
      {"RequestsInFlight", "64", "", 64, 1},
      {"RequestsInFlight", "1024", "", 1024, 1},
      {"RequestsInFlight", "0", kRequestsStop, 0, 0},
      {"RequestsInFlight", "-1", kRequestsStop, 0, 0},
      {"RequestsInFlight", "1025", kRequestsStop, 0, 0},
      // 2^32 + 2 and the lowest number: no narrowing may bring them into range.
      {"RequestsInFlight", "4294967298", kRequestsStop, 0, 0},
      {"RequestsInFlight", "-9223372036854775808", kRequestsStop, 0, 0},
      {"Channels", "", "", 1, 1},
      {"Channels", "null", "", 1, 1},
      {"Channels", "1", "", 1, 1},
      {"Channels", "4", "", 1, 4},
      {"Channels", "16", "", 1, 16},
      {"Channels", "0", kChannelsStop, 0, 0},
      {"Channels", "-1", kChannelsStop, 0, 0},
      {"Channels", "17", kChannelsStop, 0, 0},
      // 2^32 + 4 and the lowest number: no narrowing may bring them into range.
      {"Channels", "4294967300", kChannelsStop, 0, 0},
      {"Channels", "-9223372036854775808", kChannelsStop, 0, 0},
  };
  for (const auto& test : cases) {
    RunSettings settings;
    std::optional<Stop> stop = LoadWith(test.key, test.value, &settings);
    EXPECT_EQ(test.message, MessageOf(stop)) << test.key << ": " << test.value;
    if (stop) {
      EXPECT_FALSE(stop->error) << test.key << ": " << test.value;
    } else {
      EXPECT_EQ(test.requests, settings.requestsInFlight) << test.key << ": " << test.value;
      EXPECT_EQ(test.channels, settings.channels) << test.key << ": " << test.value;
    }
  }
}

// With a key file the password is the key's passphrase, which a key may lack; without one an
// empty password stops as ever. The key file itself is read only by the login.
TEST_F(ConfigTest, EmptyPasswordOnlyWithAPrivateKeyFile) {
  const struct {
    std::string password;  // the keys' values in the file; "" leaves the key out
    std::string key_file;
    std::string message;  // "" when the configuration is accepted
    std::string want_password;
    std::string want_key_file;
  } cases[] = {
      {"", "", Empty("Password"), "", ""},
      {R"("")", "", Empty("Password"), "", ""},
      {R"("")", "null", Empty("Password"), "", ""},
      {R"("")", R"("")", Empty("Password"), "", ""},
      {"null", R"("")", Empty("Password"), "", ""},
      {R"("p")", "", "", "p", ""},
      {R"("p")", "null", "", "p", ""},
      {"", R"("/home/me/.ssh/id_ed25519")", "", "", "/home/me/.ssh/id_ed25519"},
      {R"("")", R"("/k")", "", "", "/k"},
      {"null", R"("/k")", "", "", "/k"},
      {R"("pass phrase")", R"("/k")", "", "pass phrase", "/k"},
      {R"("")", R"("/no/such/dir/key")", "", "", "/no/such/dir/key"},
  };
  for (const auto& test : cases) {
    const std::string json = UpToUser() + Member("Password", test.password) +
                             Member("privatekeyfile", test.key_file) + "}";
    RunSettings settings;
    std::optional<Stop> stop = Load(json, &settings);
    EXPECT_EQ(test.message, MessageOf(stop)) << json;
    if (stop) continue;
    EXPECT_EQ(test.want_password, settings.password) << json;
    EXPECT_EQ(test.want_key_file, settings.privateKeyFile) << json;
  }
}

TEST_F(ConfigTest, CompressionIsTakenOver) {
  const struct {
    std::string value;  // the key's value in the file; "" leaves the key out
    std::string message;
    bool want;
  } cases[] = {
      {"", "", false},
      {"null", "", false},
      {"false", "", false},
      {"true", "", true},
      {"1", kSyntaxStop, false},
      {R"("true")", kSyntaxStop, false},
      {"0", kSyntaxStop, false},
      {R"("zlib")", kSyntaxStop, false},
      {"[]", kSyntaxStop, false},
  };
  for (const auto& test : cases) {
    RunSettings settings;
    std::optional<Stop> stop = LoadWith("Compression", test.value, &settings);
    EXPECT_EQ(test.message, MessageOf(stop)) << test.value;
    if (!stop) {
      EXPECT_EQ(test.want, settings.compression) << test.value;
      EXPECT_FALSE(settings.deleteRemoved) << test.value;
    }
  }
}

TEST_F(ConfigTest, AcceptedValuesAreTakenOverUnchanged) {
  const struct {
    std::string remote_name;
    std::string remoteDir;
  } cases[] = {{"", ""}, {"www", "www/"}, {"www/", "www//"}, {"/var/www", "/var/www/"}};
  for (const auto& test : cases) {
    RunSettings settings;
    std::optional<Stop> stop =
        Load(R"({"LocalReleasePath": ")" + Release() +
                 R"(", "Host": " h ", "Port": 2222, "User": "U", "Password": "p w",
                    "RemotetDirectoryName": ")" +
                 test.remote_name + R"("})",
             &settings);
    ASSERT_FALSE(stop) << stop->message;
    EXPECT_EQ(Release(), settings.localReleasePath);
    EXPECT_EQ(" h ", settings.host);
    EXPECT_EQ(2222, settings.port);
    EXPECT_EQ("U", settings.user);
    EXPECT_EQ("p w", settings.password);
    EXPECT_EQ(test.remoteDir, settings.remoteDir) << test.remote_name;
  }
}

TEST_F(ConfigTest, TrueOrFalseKeysAreTakenOver) {
  const struct {
    const char* key;
    bool RunSettings::*field;
  } flags[] = {
      {"DeleteRemoved", &RunSettings::deleteRemoved},
      {"BatchMode", &RunSettings::batchMode},
      {"AllowFullUpload", &RunSettings::allowFullUpload},
      {"Preview", &RunSettings::preview},
      {"CheckReleaseLog", &RunSettings::checkReleaseLog},
  };
  const struct {
    std::string value;  // the key's value in the file; "" leaves the key out
    std::string message;
    bool want;
  } cases[] = {
      {"", "", false},           {"null", "", false},       {"false", "", false},
      {"true", "", true},        {"1", kSyntaxStop, false}, {R"("true")", kSyntaxStop, false},
  };
  for (const auto& flag : flags) {
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(flag.key) + ": " + test.value);
      RunSettings settings;
      std::optional<Stop> stop = LoadWith(flag.key, test.value, &settings);
      EXPECT_EQ(test.message, MessageOf(stop));
      if (stop) continue;
      for (const auto& other : flags) {
        EXPECT_EQ(other.field == flag.field && test.want, settings.*other.field) << other.key;
      }
    }
  }
}

// The password comes from the variable "PasswordFromEnvironment" names, whose value no message
// shows; with a key, it is the passphrase.
TEST(CheckConfigTest, PasswordFromTheEnvironment) {
  const std::string secret = "s3cret value";
  ConfigContext context;
  context.environment = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "DEPLOY_PASSWORD") return secret;
    if (name == "EMPTY") return std::string();
    return std::nullopt;
  };
  const std::string kFile = "sftpConfig.json";
  const struct {
    const char* name;
    std::string password, variable, keyFile;
    std::string message;  // "" when accepted
    std::string want;
  } cases[] = {
      {"set", "", "DEPLOY_PASSWORD", "", "", secret},
      {"set, with a key: the passphrase", "", "DEPLOY_PASSWORD", "/k", "", secret},
      {"not set", "", "UNSET", "", msg::ErrorPasswordVariable(kFile, "UNSET"), ""},
      {"empty", "", "EMPTY", "", msg::ErrorPasswordVariable(kFile, "EMPTY"), ""},
      {"empty, with a key", "", "EMPTY", "/k", msg::ErrorPasswordVariable(kFile, "EMPTY"), ""},
      {"beside a password", "p", "DEPLOY_PASSWORD", "", msg::ErrorPasswordTwice(kFile), ""},
      {"no variable: the password", "p", "", "", "", "p"},
      {"neither", "", "", "", msg::ErrorEmptyValue(kFile, "Password"), ""},
  };
  testing_support::ScratchDir scratch;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SFTPConfig config;
    config.LocalReleasePath = testing_support::Utf8Path(scratch.path());
    config.Host = "h";
    config.Port = 22;
    config.User = "u";
    config.Password = test.password;
    config.PasswordFromEnvironment = test.variable;
    config.PrivateKeyFile = test.keyFile;
    RunSettings settings;
    const std::optional<Stop> stop = CheckConfig(config, &settings, context);
    EXPECT_EQ(test.message, MessageOf(stop));
    if (stop) {
      EXPECT_EQ(std::string::npos, stop->message.find(secret));
      EXPECT_FALSE(stop->error);
    } else {
      EXPECT_EQ(test.want, settings.password);
    }
  }
}

TEST_F(ConfigTest, HostKeyFingerprintAsSshKeygenPrintsIt) {
  const std::string digest = "nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8";  // 43 characters
  const std::string bad = msg::ErrorHostKeyFingerprintValue("sftpConfig.json");
  const struct {
    std::string value;  // the key's value in the file; "" leaves the key out
    std::string message;
    std::string want;
  } cases[] = {
      {"", "", ""},
      {"null", "", ""},
      {R"("")", "", ""},
      {"\"SHA256:" + digest + "\"", "", "SHA256:" + digest},
      // Padded base64, as some tools print it, is read without the padding.
      {"\"SHA256:" + digest + "=\"", "", "SHA256:" + digest},
      {"\"SHA256:" + digest.substr(1) + "\"", bad, ""},
      {"\"SHA256:" + digest + "A\"", bad, ""},
      {"\"" + digest + "\"", bad, ""},
      {"\"sha256:" + digest + "\"", bad, ""},
      {"\"MD5:16:27:ac:a5:76:28:2d:36:63:1b:56:4d:eb:df:a6:48\"", bad, ""},
      {"\"SHA256:" + digest.substr(0, 42) + "-\"", bad, ""},
      {"\"SHA256: " + digest.substr(1) + "\"", bad, ""},
      {"256", kSyntaxStop, ""},
  };
  for (const auto& test : cases) {
    RunSettings settings;
    std::optional<Stop> stop = LoadWith("HostKeyFingerprint", test.value, &settings);
    EXPECT_EQ(test.message, MessageOf(stop)) << test.value;
    if (stop && test.message == bad) {
      ASSERT_TRUE(stop->error) << test.value;
      EXPECT_NE(std::string::npos, stop->error->find("43 characters of base64")) << *stop->error;
    }
    if (!stop) {
      EXPECT_EQ(test.want, settings.hostKeyFingerprint) << test.value;
    }
  }
}

// Unattended, a key the program does not know stops the run before anything else, naming it and
// the key it most likely misspells; attended, it is passed over as it always was.
TEST_F(ConfigTest, UnknownKeysStopOnlyInBatchMode) {
  const struct {
    std::string members;  // after the valid keys
    std::string message;  // with "BatchMode": true; without it every case is accepted
  } cases[] = {
      {R"("Chanels": 4)", msg::ErrorUnknownKey("sftpConfig.json", "Chanels", "Channels")},
      {R"("DeleteRemovd": true)",
       msg::ErrorUnknownKey("sftpConfig.json", "DeleteRemovd", "DeleteRemoved")},
      {R"("passwordfromenviroment": "X")",
       msg::ErrorUnknownKey("sftpConfig.json", "passwordfromenviroment",
                            "PasswordFromEnvironment")},
      {R"("Comment": "deploys the site")", msg::ErrorUnknownKey("sftpConfig.json", "Comment", "")},
      {R"("Nested": {"Chanels": 4}, "Channel": 2)",
       msg::ErrorUnknownKey("sftpConfig.json", "Nested", "")},
      {R"("Prot": 22)", msg::ErrorUnknownKey("sftpConfig.json", "Prot", "Port")},
      // Known keys, in any letter case, and the remote directory's other spelling.
      {R"("channels": 2, "remotedirectoryname": "www", "ALLOWFULLUPLOAD": false)", ""},
  };
  for (const auto& test : cases) {
    for (const bool batch : {false, true}) {
      const std::string json = UpToUser() + R"(, "Password": "p", )" + test.members +
                               (batch ? R"(, "BatchMode": true})" : "}");
      RunSettings settings;
      const std::optional<Stop> stop = Load(json, &settings);
      EXPECT_EQ(batch ? test.message : "", MessageOf(stop)) << json;
    }
  }
  // The stop for a key comes first, before a value that would stop the run.
  RunSettings settings;
  EXPECT_EQ(msg::ErrorUnknownKey("sftpConfig.json", "Pasword", "Password"),
            MessageOf(Load(UpToUser() + R"(, "Pasword": "p", "BatchMode": true})", &settings)));
  EXPECT_TRUE(settings.batchMode);
}

// A file that is no valid JSON tells nothing of its keys; where its text still asks for batch
// mode, the run ends as an unattended one, so that a script sees the fault.
TEST_F(ConfigTest, ABrokenFileThatAsksForBatchModeIsUnattended) {
  const struct {
    std::string text;
    bool batch;
  } cases[] = {
      {R"({"BatchMode": true, "Host": "h",})", true},
      {"{\n\t\"batchmode\" :\r\n true\n", true},
      {R"({"Host": "h" "BatchMode": true})", true},
      {R"({"BatchMode": false,})", false},
      {R"({"BatchMode": "true",})", false},
      {R"({"Host": "BatchMode: true",})", false},
      {"{", false},
  };
  for (const auto& test : cases) {
    RunSettings settings;
    EXPECT_EQ(kSyntaxStop, MessageOf(Load(test.text, &settings))) << test.text;
    EXPECT_EQ(test.batch, settings.batchMode) << test.text;
  }
}

}  // namespace
}  // namespace deploy
