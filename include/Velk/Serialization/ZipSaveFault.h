// Our addition: why a save failed. ZipPackage::lastSaveFault() describes the
// package's last save, saveAs() or saveToMemory(); ZipEditor::lastCommitFault()
// the editor's last commit(), commitAs() or writeTo().
#pragma once

#include <string>

namespace Velk::Serialization {

/// Our addition: why a save of a package or a commit of an editor failed:
/// the step that failed, the file it failed on and the cause, in the
/// system's own words where the system refused the step. All texts are
/// UTF-8. A default-made fault (empty operation) means no failure.
struct ZipSaveFault
{
    /// The step that failed, in words, as a phrase that follows "could
    /// not": for a refusal of the system "create the temporary file",
    /// "write", "sync the temporary file", "set the temporary file's
    /// permissions", "close the temporary file", "rename over the target"
    /// or "sync the folder", and for the other files a save opens "open",
    /// "read", "seek", "get the size of", "set the size of", "copy" or
    /// "close"; "write the archive" for a failure of the library's own (a
    /// name too long, a cancel, an archive too large for a memory buffer,
    /// an entry that cannot be copied). Empty when nothing failed.
    std::string operation;
    /// The file the step failed on: the temporary file beside the target
    /// for its creation, sync, permissions and close, the target for the
    /// rename and the writes, the target's folder for the folder sync, the
    /// file read for a read (such as one an editor adds from disk), both
    /// files as "source -> target" for a copy between them. For a failure
    /// of the library's own, the path saved to; empty when saving into
    /// memory or to a sink.
    std::string path;
    /// The cause: the system's own text for its error code (strerror's on
    /// POSIX, FormatMessage's on Windows), such as "No space left on
    /// device"; for a failure of the library's own, the library's words
    /// ("cancelled").
    std::string message;
    /// The POSIX error number the system's error means (ENOSPC, EACCES...;
    /// on Windows the one its Win32 code stands for), 0 when the cause is
    /// not the system's or has no such number.
    int errorNumber = 0;
    /// True when the step failed after the new archive had taken the
    /// target's place (the folder sync): the target then holds the new
    /// archive, which a crash may still undo. False for every other
    /// failure, which leaves the target as it was.
    bool targetReplaced = false;
};

} // namespace Velk::Serialization
