#include "ssh/authenticate.h"

#include "lib/quote.h"
#include "ssh/error_text.h"
#include "ssh/private_key.h"
#include "ssh/session_wait.h"

namespace ssh {
namespace {

// Repeats `call` while it reports that no answer has come yet, for as long as the session lives:
// the library's own wait would not end when the server hangs up.
template <typename Call>
int untilAnswered(ssh_session session, Call call) {
  SlicedWaits sliced(session);
  for (;;) {
    const int rc = call();
    if (rc != SSH_AUTH_AGAIN) return rc;
    if (SessionEnded(session)) return SSH_AUTH_ERROR;
  }
}

std::vector<Prompt> currentPrompts(ssh_session session) {
  std::vector<Prompt> prompts;
  const int count = ssh_userauth_kbdint_getnprompts(session);
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    const char* text = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned int>(i), &echo);
    prompts.push_back({text != nullptr ? text : "", echo != 0});
  }
  return prompts;
}

// Answers the server's keyboard-interactive rounds until it decides. Returns the library's result,
// or SSH_AUTH_DENIED with *why set when a round asks for something other than the password, which
// is then not sent.
int keyboardInteractive(ssh_session session, const std::string& password, std::string* why) {
  auto next = [&] {
    return untilAnswered(session, [&] { return ssh_userauth_kbdint(session, nullptr, nullptr); });
  };
  int rc = next();
  while (rc == SSH_AUTH_INFO) {
    const std::vector<Prompt> prompts = currentPrompts(session);
    if (!PasswordAnswers(prompts, why)) return SSH_AUTH_DENIED;
    if (!prompts.empty() && ssh_userauth_kbdint_setanswer(session, 0, password.c_str()) != SSH_OK) {
      return SSH_AUTH_ERROR;
    }
    rc = next();
  }
  return rc;
}

// The start of every error text of a login.
std::string failedAs(const std::string& user) {
  return "authentication as \"" + user + "\" failed: ";
}

// The "none" request asks the server which methods it takes; nothing secret is sent.
int askForMethods(ssh_session session) {
  return untilAnswered(session, [&] { return ssh_userauth_none(session, nullptr); });
}

// Why a login cannot even be tried on a server that offers `methods`: `only_text` names them.
std::string noMethodText(int methods, const std::string& only_text) {
  const std::string names = MethodNames(methods);
  return names.empty() ? "the server offers no authentication method" : only_text + names;
}

// The course of every login: the "none" request, and unless that lets the user in,
// `attempt(methods, &why)` with the methods the server offers, which returns the library's result
// (SSH_AUTH_DENIED with *why set where it stopped before sending anything secret). A refusal is
// worded by *why or else by `refused()`, a demand for more by `more()`.
template <typename Attempt, typename Refused, typename More>
bool logIn(ssh_session session, const std::string& user, Attempt attempt, Refused refused,
           More more, std::string* err) {
  int rc = askForMethods(session);
  std::string why;
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    rc = attempt(ssh_userauth_list(session, nullptr), &why);
  }
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      return true;
    case SSH_AUTH_DENIED:
      *err = failedAs(user) + (why.empty() ? refused() : why);
      return false;
    case SSH_AUTH_PARTIAL:
      *err = failedAs(user) + more();
      return false;
    default:
      *err = failedAs(user) + LibraryError(session);
      return false;
  }
}

// Offers the public half of `key`, and signs with the key only when the server takes it: asking
// first costs no signature and says plainly whether the server knows the key.
int offerKey(ssh_session session, ssh_key key, std::string* why) {
  ssh_key public_key = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(key, &public_key) != SSH_OK) {
    *why = "the public half of the private key cannot be had";
    return SSH_AUTH_DENIED;
  }
  const UniqueKey public_owner(public_key);
  const int rc = untilAnswered(
      session, [&] { return ssh_userauth_try_publickey(session, nullptr, public_key); });
  if (rc != SSH_AUTH_SUCCESS) return rc;
  return untilAnswered(session, [&] { return ssh_userauth_publickey(session, nullptr, key); });
}

}  // namespace

bool PasswordAnswers(const std::vector<Prompt>& prompts, std::string* why) {
  if (prompts.empty() || (prompts.size() == 1 && !prompts[0].echo)) return true;
  if (prompts.size() == 1) {
    *why =
        "the server asks for something other than the password: " + lib::QuoteGo(prompts[0].text);
    return false;
  }
  std::string texts;
  for (const Prompt& p : prompts) texts += (texts.empty() ? "" : ", ") + lib::QuoteGo(p.text);
  *why = "the server asks for more than the password: " + texts;
  return false;
}

std::string MethodNames(int methods) {
  static constexpr struct {
    int bit;
    const char* name;
  } kNames[] = {
      {SSH_AUTH_METHOD_NONE, "none"},
      {SSH_AUTH_METHOD_PASSWORD, "password"},
      {SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
      {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
      {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
      {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
  };
  std::string names;
  for (const auto& m : kNames) {
    if (methods & m.bit) names += (names.empty() ? "" : ", ") + std::string(m.name);
  }
  return names;
}

std::string NoPasswordMethodText(int methods) {
  const std::string text = noMethodText(methods, "the server accepts only: ");
  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) == 0) return text;
  return text +
         "; to log in with a key, set \"PrivateKeyFile\" in sftpConfig.json to its private key "
         "file (\"Password\" is then the key's passphrase)";
}

bool Authenticate(ssh_session session, const std::string& user, const std::string& password,
                  std::string* err) {
  auto attempt = [&](int methods, std::string* why) -> int {
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
      return untilAnswered(
          session, [&] { return ssh_userauth_password(session, nullptr, password.c_str()); });
    }
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) return keyboardInteractive(session, password, why);
    *why = NoPasswordMethodText(methods);
    return SSH_AUTH_DENIED;
  };
  auto refused = [] { return std::string("the server refused the password"); };
  auto more = [] { return std::string("the server asks for more than a password"); };
  return logIn(session, user, attempt, refused, more, err);
}

std::string KeyRefusedText(const std::string& fingerprint, int methods) {
  const std::string names = MethodNames(methods);
  return "the server refused the key" + (fingerprint.empty() ? "" : " " + fingerprint) +
         (names.empty() ? "" : "; it accepts: " + names);
}

bool AuthenticateWithKey(ssh_session session, const std::string& user, ssh_key key,
                         std::string* err) {
  auto attempt = [&](int methods, std::string* why) -> int {
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) return offerKey(session, key, why);
    *why = noMethodText(methods, "the server takes no keys; it accepts only: ");
    return SSH_AUTH_DENIED;
  };
  auto refused = [&] {
    return KeyRefusedText(KeyFingerprint(key), ssh_userauth_list(session, nullptr));
  };
  auto more = [&] {
    return "the server asks for more than the key; it accepts next: " +
           MethodNames(ssh_userauth_list(session, nullptr));
  };
  return logIn(session, user, attempt, refused, more, err);
}

}  // namespace ssh
