#include "ssh/private_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ssh/public_key.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace ssh {
namespace {

namespace fs = std::filesystem;

std::string sshString(const std::string& s) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((s.size() >> shift) & 0xff));
  }
  return out + s;
}

// An OpenSSH private key's text whose body names `cipher`; the rest of the body is not a key.
std::string openSshText(const std::string& cipher, const std::string& eol = "\n") {
  const std::string body = std::string("openssh-key-v1\0", 15) + sshString(cipher) +
                           sshString("bcrypt") + sshString("salt and rounds");
  return "-----BEGIN OPENSSH PRIVATE KEY-----" + eol + EncodeBase64(body) + eol +
         "-----END OPENSSH PRIVATE KEY-----" + eol;
}

constexpr char kEd25519Public[] =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBiKlqIHxLxRyMCfbuJmP1Asq2IAI8Gurq8ivi1TXT3U";
constexpr char kEd25519Fingerprint[] = "SHA256:/TJowMWx2V5xEVqs7e/EqTO4E7zTRRLXLXoCaiX40C8";
constexpr char kEcdsaPublic[] =
    "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFWfCam1BjvHRK2bdV2Sn"
    "FDSCwxDbSOPQ8LUa3ZJEzxlIcHbHlOxk24oDd6/xH43BYyksPiPsY0A1Jv/ujgbOhs=";
constexpr char kEcdsaFingerprint[] = "SHA256:R1PiEEqL9XcYwWeUiircW2r8Matpl2+3hXAq7hIh8oo";

TEST(ClassifyKeyTextTest, TellsKeysByTheirMarkers) {
  const struct {
    std::string text;
    KeyText want;
  } cases[] = {
      {openSshText("none"), KeyText::kPlain},
      {openSshText("aes256-ctr"), KeyText::kEncrypted},
      {openSshText("aes256-ctr", "\r\n"), KeyText::kEncrypted},
      {"\n  \n" + openSshText("none"), KeyText::kPlain},
      {"comment line\n" + openSshText("chacha20-poly1305@openssh.com"), KeyText::kEncrypted},
      // An OpenSSH key whose body cannot be read: it may be a damaged key of either kind.
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n!!!!\n-----END OPENSSH PRIVATE KEY-----\n",
       KeyText::kUnsure},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + EncodeBase64("openssh-key-v0") +
           "\n-----END OPENSSH PRIVATE KEY-----\n",
       KeyText::kUnsure},
      {openSshText("none").substr(0, 60), KeyText::kUnsure},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n" +
           EncodeBase64(std::string("openssh-key-v1\0\0\0\0\x09none", 23)) +
           "\n-----END OPENSSH PRIVATE KEY-----\n",
       KeyText::kUnsure},
      // PEM: traditional, PKCS#8, each plain or encrypted.
      {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nMII=\n"
       "-----END RSA PRIVATE KEY-----\n",
       KeyText::kEncrypted},
      {"-----BEGIN RSA PRIVATE KEY-----\r\nMIIEpAIBAAKCAQEA\r\n-----END RSA PRIVATE KEY-----\r\n",
       KeyText::kPlain},
      {"-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----\n", KeyText::kPlain},
      {"-----BEGIN PRIVATE KEY-----\nMIGHAgEA\n-----END PRIVATE KEY-----\n", KeyText::kPlain},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIHsMFcG\n-----END ENCRYPTED PRIVATE KEY-----\n",
       KeyText::kEncrypted},
      // What people give by mistake.
      {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n", KeyText::kPutty},
      {"\r\nPuTTY-User-Key-File-2: ssh-rsa\r\n", KeyText::kPutty},
      {std::string(kEd25519Public) + " me@laptop\n", KeyText::kPublicKey},
      {std::string(kEcdsaPublic), KeyText::kPublicKey},
      {"---- BEGIN SSH2 PUBLIC KEY ----\nAAAAC3Nz\n---- END SSH2 PUBLIC KEY ----\n",
       KeyText::kPublicKey},
      {"", KeyText::kNoKey},
      {"\n\n", KeyText::kNoKey},
      {"correct horse battery staple\n", KeyText::kNoKey},
      {"ssh-ed25519 not-base64\n", KeyText::kNoKey},
      {"ssh-ed25519 AAAAB3NzaC1yc2EAAAADAQABAAABAQ\n", KeyText::kNoKey},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", KeyText::kNoKey},
      {"-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n", KeyText::kNoKey},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.want), static_cast<int>(ClassifyKeyText(c.text))) << c.text;
  }
}

TEST(KeyFingerprintTest, AsOpenSshPrintsIt) {
  const struct {
    const char* line;
    const char* fingerprint;  // as ssh-keygen -l prints it
  } cases[] = {{kEd25519Public, kEd25519Fingerprint}, {kEcdsaPublic, kEcdsaFingerprint}};
  for (const auto& c : cases) {
    const std::string line = c.line;
    const size_t blank = line.find(' ');
    ssh_key key = nullptr;
    ASSERT_EQ(SSH_OK, ssh_pki_import_pubkey_base64(
                          line.substr(blank + 1).c_str(),
                          ssh_key_type_from_name(line.substr(0, blank).c_str()), &key))
        << c.line;
    const UniqueKey owner(key);
    EXPECT_EQ(c.fingerprint, KeyFingerprint(key)) << c.line;
  }
}

// Keys made once with ssh-keygen for these tests (they guard nothing), in the forms it writes:
// ed25519 in OpenSSH's format with its default cipher, ECDSA in traditional PEM and in PKCS#8, RSA
// in traditional PEM. The encrypted ones open with kRightOne.
constexpr char kRightOne[] = "right one";
constexpr char kEd25519Locked[] =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABCWbbZvF5\n"
    "yTAPRvENROgzuhAAAAEAAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAIAD33NgjJ6gQaTE8\n"
    "Ee9pW/HxxUlziqAB0uCjgqxk63kBAAAAkJPkCY0d6K1Jy7tC9UKNqakyig813/P1OpE60e\n"
    "3qfIj9HSuwa6U1Wkfegg/eR+i+He0coK9YSgjoxAvzSQh/SW/mymCbBiFuY0uCP3WA3PdH\n"
    "hjH5LplTpitYFzhdYf+2dp1vVQTIB79bCoDcvT7iX8AoAFfkmZFTc59snZGRNGcwYmWwkE\n"
    "CctQdg8qP01NNNJA==\n"
    "-----END OPENSSH PRIVATE KEY-----\n";
constexpr char kEd25519LockedFingerprint[] = "SHA256:4DC06KWXHMdRev2sAX4BeLEWdblUed6TfmdS85YH4k4";
constexpr char kEcdsaPemLocked[] =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "Proc-Type: 4,ENCRYPTED\n"
    "DEK-Info: AES-128-CBC,124EE4B44F0150E35758A5762E4BE933\n"
    "\n"
    "oF85RW3vz53A/aYlAV3SWzsLDzFqzEE1pkK629uxB7DJQ/XnXuHyH2h+aPsSWYjs\n"
    "Xg5QDxxYJdwZN25RGUmPIfoKTWN4gt+x5Zts+js447JICo/4T6DQqSCzpFT2Yj21\n"
    "48jYpRsAfzMFJ2+4av/fslOogsw3hLjlPp8X8PbGHK4=\n"
    "-----END EC PRIVATE KEY-----\n";
constexpr char kEcdsaPemLockedFingerprint[] = "SHA256:VCLnbrq9535INvsXncVXkbBEW+/Q50EuJL3xC2ajeoQ";
constexpr char kEcdsaPkcs8[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgxpC83gx3XIsOSrT2\n"
    "aQmjPEYKwvJknVH9FLcdjjDH1RWhRANCAASY9u4ecvSDm7YcdfGTDcdGQ9bSFGVY\n"
    "1XtOMuVdlp76AgXVBKWq7FAvRzDYHYQ1s2p5OxkjAb9jVXoogbKziJtH\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kEcdsaPkcs8Fingerprint[] = "SHA256:PRZWxGs0+fnI4qd+zwbEbbWDRTJzlqNC6q/jH0od3Vc";
constexpr char kRsaPemLocked[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "Proc-Type: 4,ENCRYPTED\n"
    "DEK-Info: AES-128-CBC,E21E087F285491DA9DE960343BE2872F\n"
    "\n"
    "XC9RDsk3VLl/o0wP1sKwMZtTsz+X9cc1OsFLwP1Lazst4XxcIoaroeO+2eZVcVA4\n"
    "QNg2toQ8efZSgP/C225iIdrMODxwxRE9sbBUYSUmhB0WS2YCptKeVAiZO4V4xBTQ\n"
    "sVnVqX2ilKNN75iec0VzY94LLNp81KZFL2RDCLiaeou+yky5H7fKY0/9TfbFvVGp\n"
    "IsCz3ltD0so8Yo4WUWE0+8dwID/mT/ZUXdCsnmp8L4fmk+AyXCVo1E8eanaWe856\n"
    "9H3m3mxSSLjKp028J7qskzzsIUe5dHJ5B3dKLHiea5QqYAILcc/Wj4IDTypDklLU\n"
    "dUA9T/VGsCnCC7+94skvRz/1Q5Erx97QLBFGAt3JQP39ILVJtC3rpFMVzPC1m5m0\n"
    "b1crSuBVHw1mB2qzk6M6h8iqPN/S9ntNWo8Rr7/NM6PK+dD8h0FJvEmmOBjZLfLU\n"
    "V1gfOMJMApoG2o6IEmOCbsHjigUGa/YQ4NKp8KblQugDnZn8WlJWgLAydREN6mCK\n"
    "82I6jz1WXXXEoULvdF5Mi8rzFzn5zPdDtGoW+vV5penOq1zo9jv1yfCjzgkE9zN0\n"
    "Jzj3r/TE9M/hP+S3PpiZxHmJWbzdspUKPh1lfzf4JxsF93rFqdkt2KwzHJHX8mnX\n"
    "LEXiJpuuPypjqGYrP0PxKgG6vg1t84lLaf9a1Ew8Rtrd8BZLtiWVTz4QIslIelwM\n"
    "htECJGZJebTud/OWU28jwv5NqoWJedDP4zFOaf+bbuN+4vGnRjypoNC7d/9yXf61\n"
    "XWhVtt6ffNB6LVKMMJOdX3KuY3fHxXZ1bq+0HRbe7R+dEWDEZH/tRPkA71Hkh3Ew\n"
    "-----END RSA PRIVATE KEY-----\n";
constexpr char kRsaPemLockedFingerprint[] = "SHA256:DcsOB7vZy96YYnVL5BoO/RRp40F0yKudIRRxyyESmhc";

// Key files in a scratch directory: those above, and an ed25519 key made at test time by the SSH
// library, written in OpenSSH's format without and with a passphrase.
class ReadPrivateKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    ssh_key key = nullptr;
    ASSERT_EQ(SSH_OK, ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key));
    generated_.reset(key);
    fingerprint_ = KeyFingerprint(key);
  }

  // Writes the generated key exported with `passphrase` ("" for none) to `name`, with Windows
  // line ends when `crlf`; returns its UTF-8 path.
  std::string WriteGenerated(const std::string& name, const std::string& passphrase,
                             bool crlf = false) {
    char* text = nullptr;
    EXPECT_EQ(SSH_OK, ssh_pki_export_privkey_base64(
                          generated_.get(), passphrase.empty() ? nullptr : passphrase.c_str(),
                          nullptr, nullptr, &text));
    std::string content = text != nullptr ? text : "";
    ssh_string_free_char(text);
    if (crlf) {
      std::string with_cr;
      for (char c : content) with_cr += c == '\n' ? std::string("\r\n") : std::string(1, c);
      content = with_cr;
    }
    return Write(name, content);
  }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / fs::u8path(name);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return Path(name);
  }

  std::string Path(const std::string& name) {
    return testing_support::Utf8Path(dir_ / fs::u8path(name));
  }

  testing_support::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
  UniqueKey generated_;
  std::string fingerprint_;  // of the generated key
};

TEST_F(ReadPrivateKeyTest, OpensKeysWithTheirPassphrase) {
  const struct {
    std::string path;
    std::string passphrase;
    std::string fingerprint;
  } cases[] = {
      {WriteGenerated("id_ed25519", ""), "", fingerprint_},
      // A passphrase given for a key without one is not needed, and does no harm.
      {WriteGenerated("id_ed25519", ""), "not needed", fingerprint_},
      {WriteGenerated("locked_ed25519", kRightOne), kRightOne, fingerprint_},
      {WriteGenerated("crlf_ed25519", "", true), "", fingerprint_},
      {Write("keygen_ed25519", kEd25519Locked), kRightOne, kEd25519LockedFingerprint},
      {Write("keygen_ecdsa.pem", kEcdsaPemLocked), kRightOne, kEcdsaPemLockedFingerprint},
      {Write("keygen_ecdsa.p8", kEcdsaPkcs8), "", kEcdsaPkcs8Fingerprint},
      {Write("keygen_rsa.pem", kRsaPemLocked), kRightOne, kRsaPemLockedFingerprint},
      // A path with characters beyond ASCII, on every platform.
      {WriteGenerated("cl\u00e9s \u9375/id_ed25519", "p\u00e4ss"), "p\u00e4ss", fingerprint_},
  };
  for (const auto& c : cases) {
    std::string err;
    const UniqueKey key = ReadPrivateKey(c.path, c.passphrase, &err);
    ASSERT_TRUE(key) << c.path << ": " << err;
    EXPECT_TRUE(ssh_key_is_private(key.get())) << c.path;
    EXPECT_EQ(c.fingerprint, KeyFingerprint(key.get())) << c.path;
  }
}

TEST_F(ReadPrivateKeyTest, SaysWhyAKeyCannotBeRead) {
  const std::string kPassphraseIs =
      "; the passphrase is the value of \"Password\" in sftpConfig.json";
  const std::string locked = WriteGenerated("locked_ed25519", kRightOne);
  const std::string locked_keygen = Write("keygen_ed25519", kEd25519Locked);
  const std::string locked_pem = Write("keygen_rsa.pem", kRsaPemLocked);
  const std::string damaged_pem =
      Write("damaged", "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMG\n-----END PRIVATE KEY-----\n");
  const std::string damaged_openssh =
      Write("damaged_openssh",
            "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----\n");
  const std::string text = Write("notes.txt", "correct horse battery staple\n");
  const std::string pub = Write("id_ed25519.pub", std::string(kEd25519Public) + "\n");
  const std::string ppk = Write("key.ppk", "PuTTY-User-Key-File-3: ssh-ed25519\n");
  const std::string missing = Path("no-such-key");
  const std::string large = Write("large", std::string((1 << 20) + 1, ' '));
  fs::create_directory(dir_ / "a-directory");
  const std::string directory = Path("a-directory");
  const struct {
    std::string path;
    std::string passphrase;
    std::string err;
  } cases[] = {
      {locked, "wrong one",
       "cannot read the private key in " + locked + ": wrong passphrase, or a damaged key" +
           kPassphraseIs},
      {locked, "",
       "the private key in " + locked +
           " is protected by a passphrase, and the password, which is its passphrase, is empty: "
           "set "
           "\"Password\" in sftpConfig.json to the passphrase"},
      {locked_pem, "wrong one",
       "cannot read the private key in " + locked_pem + ": wrong passphrase, or a damaged key" +
           kPassphraseIs},
      {locked_pem, "",
       "the private key in " + locked_pem +
           " is protected by a passphrase, and the password, which is its passphrase, is empty: "
           "set "
           "\"Password\" in sftpConfig.json to the passphrase"},
      {damaged_pem, "",
       "cannot read the private key in " + damaged_pem +
           ": a damaged key, or of a type this program cannot use"},
      {damaged_openssh, "p",
       "cannot read the private key in " + damaged_openssh + ": wrong passphrase, or not a key" +
           kPassphraseIs},
      {text, "p", text + " holds no private key (in OpenSSH's format or PEM)"},
      {pub, "",
       pub + " holds a public key: give the private key's file (the one without \".pub\")"},
      {ppk, "",
       ppk + " is a PuTTY key: save it in OpenSSH's format with PuTTYgen (Conversions, Export "
             "OpenSSH key)"},
      {missing, "p",
       "cannot read the private key file: open " + missing + ": " + testing_support::kNoSuchFile},
      {directory, "p", "cannot read the private key file: " + directory + ": not a regular file"},
      {large, "", large + " is too large to be a private key (1048577 bytes)"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(ReadPrivateKey(c.path, c.passphrase, &err)) << c.path;
    EXPECT_EQ(c.err, err) << c.path;
  }
}

}  // namespace
}  // namespace ssh
