/*
 * Words the reasons of the failure list that carry a value known only at run time, each returned
 * as a new string for the caller to place; nothing is printed here.
 */
#include "msg/failure_texts.h"

namespace msg {

std::string LogNotSent(size_t failed) {
  // "upload(s)" serves one failure as well as many, so no plural is chosen.
  return "not sent because " + std::to_string(failed) +
         " upload(s) failed; the next run retries them";
}

std::string DigestDiffers(std::string_view sent, std::string_view logged) {
  std::string text = "the file sent has the MD5 ";
  text.append(sent).append(", its entry in the release log says ").append(logged);
  text.append(
      ": the file changed after the log was made; make the log again with quorvanelle-log, then "
      "deploy");
  return text;
}

std::string NoDirectoryOnTheWay(std::string_view dir) {
  // Appended, not "\"" + a temporary: GCC 12 at -O3 takes that for an overlapping copy.
  std::string text = "\"";
  text.append(dir);
  text.append(
      "\" on the server is no directory (a symbolic link is not followed); nothing below it is "
      "removed");
  return text;
}

}  // namespace msg
