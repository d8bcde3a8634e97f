#include "msg/failure_texts.h"

namespace msg {

std::string LogNotSent(size_t failed) {
  return "not sent because " + std::to_string(failed) +
         " upload(s) failed; the next run retries them";
}

std::string DigestDiffers(std::string_view sent, std::string_view logged) {
  return "the file sent has the MD5 " + std::string(sent) + ", its entry in the release log says " +
         std::string(logged) +
         ": the file changed after the log was made; make the log again with quorvanelle-log, "
         "then deploy";
}

std::string NoDirectoryOnTheWay(std::string_view dir) {
  return "\"" + std::string(dir) +
         "\" on the server is no directory (a symbolic link is not followed); nothing below it is "
         "removed";
}

}  // namespace msg
