#pragma once
// Opening a help document in the desktop's help viewer, started detached with an argument
// list (no shell command line).
#include <string>
#include <vector>

namespace quillon::platform {

// The viewer programs tried in order for a document: CHM viewers for ".chm" files, then the
// desktop's opener.
std::vector<std::string> helpViewerCandidates(const std::string &document);

// Full path of the first candidate found in PATH, or "".
std::string findHelpViewer(const std::string &document);

// Starts the viewer detached with the document as its one argument. Returns the process id,
// or -1 when no viewer is installed or it could not be started.
int openHelpDocument(const std::string &document);

}  // namespace quillon::platform
