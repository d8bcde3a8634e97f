#include "ssh/authenticate.h"

#include "sftp/quote.h"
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

}  // namespace

bool PasswordAnswers(const std::vector<Prompt>& prompts, std::string* why) {
  if (prompts.empty() || (prompts.size() == 1 && !prompts[0].echo)) return true;
  if (prompts.size() == 1) {
    *why =
        "the server asks for something other than the password: " + sftp::QuoteGo(prompts[0].text);
    return false;
  }
  std::string texts;
  for (const Prompt& p : prompts) texts += (texts.empty() ? "" : ", ") + sftp::QuoteGo(p.text);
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

bool Authenticate(ssh_session session, const std::string& user, const std::string& password,
                  std::string* err) {
  const std::string who = failedAs(user);
  int rc = askForMethods(session);
  if (rc == SSH_AUTH_SUCCESS) return true;
  std::string why;
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    const int methods = ssh_userauth_list(session, nullptr);
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
      rc = untilAnswered(session,
                         [&] { return ssh_userauth_password(session, nullptr, password.c_str()); });
    } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
      rc = keyboardInteractive(session, password, &why);
    } else {
      const std::string names = MethodNames(methods);
      *err = who + (names.empty() ? std::string("the server offers no authentication method")
                                  : "the server accepts only: " + names);
      return false;
    }
  }
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      return true;
    case SSH_AUTH_DENIED:
      *err = who + (why.empty() ? "the server refused the password" : why);
      return false;
    case SSH_AUTH_PARTIAL:
      *err = who + "the server asks for more than a password";
      return false;
    default:
      *err = who + LibraryError(session);
      return false;
  }
}

std::string KeyRefusedText(const std::string& fingerprint, int methods) {
  const std::string names = MethodNames(methods);
  return "the server refused the key" + (fingerprint.empty() ? "" : " " + fingerprint) +
         (names.empty() ? "" : "; it accepts: " + names);
}

bool AuthenticateWithKey(ssh_session session, const std::string& user, ssh_key key,
                         std::string* err) {
  const std::string who = failedAs(user);
  int rc = askForMethods(session);
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    const int methods = ssh_userauth_list(session, nullptr);
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) == 0) {
      const std::string names = MethodNames(methods);
      *err = who + (names.empty() ? std::string("the server offers no authentication method")
                                  : "the server takes no keys; it accepts only: " + names);
      return false;
    }
    ssh_key public_key = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &public_key) != SSH_OK) {
      *err = who + "the public half of the private key cannot be had";
      return false;
    }
    const UniqueKey public_owner(public_key);
    // Asking first costs no signature and says plainly whether the server knows the key.
    rc = untilAnswered(session,
                       [&] { return ssh_userauth_try_publickey(session, nullptr, public_key); });
    if (rc == SSH_AUTH_SUCCESS) {
      rc = untilAnswered(session, [&] { return ssh_userauth_publickey(session, nullptr, key); });
    }
  }
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      return true;
    case SSH_AUTH_DENIED:
      *err = who + KeyRefusedText(KeyFingerprint(key), ssh_userauth_list(session, nullptr));
      return false;
    case SSH_AUTH_PARTIAL:
      *err = who + "the server asks for more than the key; it accepts next: " +
             MethodNames(ssh_userauth_list(session, nullptr));
      return false;
    default:
      *err = who + LibraryError(session);
      return false;
  }
}

}  // namespace ssh
