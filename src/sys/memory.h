// Advice to the operating system about large buffers the program fills once and reads whole, such
// as a release log of tens of megabytes. Advice only: nothing changes in what the buffer holds.
#pragma once

#include <cstddef>

namespace sys {

// Asks that the pages of [data, data + size) be backed by large pages where the system offers
// them on request, so that filling the buffer takes one fault per large page instead of one per
// small page. Ranges too small to hold a large page, and systems without the request, are left
// alone.
void PreferLargePages(void* data, size_t size);

}  // namespace sys
