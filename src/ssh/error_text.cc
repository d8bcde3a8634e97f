#include "ssh/error_text.h"

#include "lib/quote.h"

namespace ssh {
namespace {

// How the library words the texts that end in a server's own words; the server's part follows
// the prefix, after `skip_to` when that is given.
struct ServerTextForm {
  std::string_view prefix;  // the library's words before the server's
  char skip_to;             // the server's words start after the first such character, or 0
  std::string_view shown;   // our words before the quoted server text
};

constexpr ServerTextForm kServerTextForms[] = {
    // "Received SSH_MSG_DISCONNECT: <code>:<reason>"
    {"Received SSH_MSG_DISCONNECT: ", ':', "the server closed the connection: "},
    // "Channel opening failure: channel <n> error (<code>) <reason>"
    {"Channel opening failure: ", ')', "the server refused the channel: "},
    // "Protocol mismatch: <the server's version line>"
    {"Protocol mismatch: ", 0, "the server does not speak SSH-2: "},
};

}  // namespace

std::string SafeLibraryText(std::string_view text) {
  for (const ServerTextForm& form : kServerTextForms) {
    if (text.substr(0, form.prefix.size()) != form.prefix) continue;
    std::string_view rest = text.substr(form.prefix.size());
    if (form.skip_to != 0) {
      const size_t at = rest.find(form.skip_to);
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
      if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    return std::string(form.shown) + lib::QuoteGo(rest);
  }
  return lib::EscapeNonPrinting(text);
}

std::string LibraryError(ssh_session session) {
  const char* text = ssh_get_error(session);
  return SafeLibraryText(text != nullptr ? text : "");
}

}  // namespace ssh
