// CloseInBackground: closes file descriptors on a process-wide background
// thread. Closing the last handle of an unlinked file frees its cached pages
// and may wait for their write-back; the file logger hands such handles here
// so that a rotation does not stall the child whose output it is writing.
// Thread-safe; the thread starts on first use and ends at process exit.
#pragma once

namespace orvane::logging {

// Takes ownership of `fd` and closes it soon on the background thread.
void CloseInBackground(int fd);

}  // namespace orvane::logging
