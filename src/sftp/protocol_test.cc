// The names of packet types and status codes that error texts show.
#include "sftp/protocol.h"

#include <gtest/gtest.h>

#include <utility>

#include "sftp/status.h"

namespace sftp {
namespace {

// The numbers are literals, not the kFxp constants, so a renumbered constant or two swapped table
// entries fail here, which the length checks in protocol.cc cannot notice.
TEST(PacketTypeNameTest, NamesEveryTypeOfVersionThree) {
  // Besides the named types, the rows take the numbers just outside each run (0 and 21, 100 and
  // 106, 199 and 202) and the largest uint8_t, to catch a bound that is off by one.
  const std::pair<int, const char*> cases[] = {
      {1, "SSH_FXP_INIT"},      {2, "SSH_FXP_VERSION"},    {3, "SSH_FXP_OPEN"},
      {4, "SSH_FXP_CLOSE"},     {5, "SSH_FXP_READ"},       {6, "SSH_FXP_WRITE"},
      {7, "SSH_FXP_LSTAT"},     {8, "SSH_FXP_FSTAT"},      {9, "SSH_FXP_SETSTAT"},
      {10, "SSH_FXP_FSETSTAT"}, {11, "SSH_FXP_OPENDIR"},   {12, "SSH_FXP_READDIR"},
      {13, "SSH_FXP_REMOVE"},   {14, "SSH_FXP_MKDIR"},     {15, "SSH_FXP_RMDIR"},
      {16, "SSH_FXP_REALPATH"}, {17, "SSH_FXP_STAT"},      {18, "SSH_FXP_RENAME"},
      {19, "SSH_FXP_READLINK"}, {20, "SSH_FXP_SYMLINK"},   {101, "SSH_FXP_STATUS"},
      {102, "SSH_FXP_HANDLE"},  {103, "SSH_FXP_DATA"},     {104, "SSH_FXP_NAME"},
      {105, "SSH_FXP_ATTRS"},   {200, "SSH_FXP_EXTENDED"}, {201, "SSH_FXP_EXTENDED_REPLY"},
      {0, "packet type 0"},     {21, "packet type 21"},    {100, "packet type 100"},
      {106, "packet type 106"}, {199, "packet type 199"},  {202, "packet type 202"},
      {255, "packet type 255"},
  };
  for (const auto& [type, want] : cases) {
    // `type` is kept as an int so that a failure prints digits; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(want, PacketTypeName(static_cast<uint8_t>(type))) << type;
  }
}

TEST(StatusNameTest, NamesTheCodesOfVersionThree) {
  // 24 is expected to be "unknown" although protocol.h defines kFxFileIsADirectory with that
  // value: names end at 8, and 9 is the first code past them.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "SSH_FX_OK"},
      {1, "SSH_FX_EOF"},
      {2, "SSH_FX_NO_SUCH_FILE"},
      {3, "SSH_FX_PERMISSION_DENIED"},
      {4, "SSH_FX_FAILURE"},
      {5, "SSH_FX_BAD_MESSAGE"},
      {6, "SSH_FX_NO_CONNECTION"},
      {7, "SSH_FX_CONNECTION_LOST"},
      {8, "SSH_FX_OP_UNSUPPORTED"},
      {9, "unknown"},
      {24, "unknown"},
      {0xffffffff, "unknown"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(want, StatusName(code)) << code;
}

}  // namespace
}  // namespace sftp
