/*
 * Checks the pure helpers behind a login: the rule for when a keyboard-interactive round may get
 * the password, and the wording of the errors for the operator. No session or server is needed,
 * since prompts and method masks are passed in as plain values. Most tests walk a table of cases
 * and compare whole strings, so a change of wording in authenticate.cc must be made here too.
 */
#include "ssh/authenticate.h"

#include <gtest/gtest.h>

namespace ssh {
namespace {

// The number of prompts and the echo flag decide, not the prompt's text: a hidden prompt with
// empty text is answered, while two hidden prompts are refused although the first says "Password:
// ". The last case holds the quoting to visible escapes, so an ESC byte from the server comes out
// as \x1b.
TEST(PasswordAnswersTest, OnlyOneHiddenPromptOrNoneTakesThePassword) {
  const struct {
    std::vector<Prompt> prompts;
    bool answered;
    const char* why;
  } cases[] = {
      {{}, true, ""},
      {{{"Password: ", false}}, true, ""},
      {{{"", false}}, true, ""},
      {{{"Verification code: ", true}},
       false,
       "the server asks for something other than the password: \"Verification code: \""},
      {{{"Password: ", false}, {"One-time code: ", false}},
       false,
       "the server asks for more than the password: \"Password: \", \"One-time code: \""},
      {{{"\x1b[2JPassword: ", false}, {"Code\n", true}},
       false,
       "the server asks for more than the password: \"\\x1b[2JPassword: \", \"Code\\n\""},
  };
  for (const auto& c : cases) {
    // Fresh for each case, because PasswordAnswers writes it only on refusal; an accepted round
    // must leave it empty.
    std::string why;
    EXPECT_EQ(c.answered, PasswordAnswers(c.prompts, &why)) << c.why;
    EXPECT_EQ(c.why, why);
  }
}

TEST(MethodNamesTest, NamesAsTheProtocolDoes) {
  EXPECT_EQ("publickey", MethodNames(SSH_AUTH_METHOD_PUBLICKEY));
  // The names come in the order of the table in MethodNames, whatever the order of the flags here.
  EXPECT_EQ("publickey, keyboard-interactive, gssapi-with-mic",
            MethodNames(SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_INTERACTIVE |
                        SSH_AUTH_METHOD_GSSAPI_MIC));
  EXPECT_EQ("password, hostbased",
            MethodNames(SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_HOSTBASED));
  EXPECT_EQ("", MethodNames(0));
}

TEST(NoPasswordMethodTextTest, PointsToTheKeySettingWhereTheServerTakesKeys) {
  // Expected only where the mask holds "publickey"; an empty mask gets a sentence of its own
  // instead of an empty list.
  const std::string key_words =
      "; to log in with a key, set \"PrivateKeyFile\" in sftpConfig.json to its private key file "
      "(\"Password\" is then the key's passphrase)";
  const struct {
    int methods;
    std::string text;
  } cases[] = {
      {SSH_AUTH_METHOD_PUBLICKEY, "the server accepts only: publickey" + key_words},
      {SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_GSSAPI_MIC,
       "the server accepts only: publickey, gssapi-with-mic" + key_words},
      {SSH_AUTH_METHOD_HOSTBASED, "the server accepts only: hostbased"},
      {SSH_AUTH_METHOD_GSSAPI_MIC, "the server accepts only: gssapi-with-mic"},
      {0, "the server offers no authentication method"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, NoPasswordMethodText(c.methods)) << c.methods;
}

// Each part drops out with its separator: an empty fingerprint leaves "the key; it accepts", and
// mask 0 ends the text after the fingerprint.
TEST(KeyRefusedTextTest, NamesTheKeyAndWhatTheServerTakes) {
  const struct {
    const char* fingerprint;
    int methods;
    const char* text;
  } cases[] = {
      {"SHA256:/TJowMWx2V5xEVqs7e/EqTO4E7zTRRLXLXoCaiX40C8", SSH_AUTH_METHOD_PUBLICKEY,
       "the server refused the key SHA256:/TJowMWx2V5xEVqs7e/EqTO4E7zTRRLXLXoCaiX40C8; it accepts: "
       "publickey"},
      {"SHA256:abc", SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_PASSWORD,
       "the server refused the key SHA256:abc; it accepts: password, publickey"},
      {"SHA256:abc", 0, "the server refused the key SHA256:abc"},
      {"", SSH_AUTH_METHOD_PUBLICKEY, "the server refused the key; it accepts: publickey"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, KeyRefusedText(c.fingerprint, c.methods));
}

}  // namespace
}  // namespace ssh
