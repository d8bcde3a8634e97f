"""The program's screens as the end-to-end tests expect them, byte for byte."""

SEP = " " + "=" * 43 + "\n"
EXIT_HINT = " " * 25 + "Press Enter to exit\n"
ANSWER_HINT = " " * 15 + "Type a letter and press Enter\n"
BANNER = "\n" + SEP + " Tellibrookian * Quorvanelle            v0.1\n\n"
GOODBYE = "\n Bye!\n\n"
DONE = "\n Done!\n" + SEP + EXIT_HINT + "\n"


def stop(message, error=None):
    """The stop screen for `message` (ending in a line feed) and an optional error line."""
    return SEP + "\n " + message + "\n" + (f" {error}\n" if error is not None else "") + SEP + EXIT_HINT


def summary(release, host, user, size="", delete_removed=False):
    """The summary before the first question; with `delete_removed` ("DeleteRemoved": true) it
    says that what the release dropped goes off the server."""
    return (" * sftpConfig.json\n" + SEP + f" Release: {release}{size}\n    Host: {host}\n"
            f"    User: {user}\n" +
            ("  Delete: files the release dropped, on host\n" if delete_removed else "") +
            "\n Synchronize with the remote host?\n" + SEP +
            " y : yes\n q : quit the program\n" + SEP + ANSWER_HINT + ":")


CONNECTING = "\n * Connecting...\n * Reading remote file logrelease.json...\n"

UPLOAD_ALL_REQUIRED = (SEP + "\n logrelease.json file not found on remote host\n"
                       " A full upload is required\n\n" + SEP +
                       " y : yes, go on with full upload\n q : quit the program\n" + SEP +
                       ANSWER_HINT + ":")


def remote_log_damaged(error):
    """The full-upload question for a remote log that was read whole but is no release log."""
    return UPLOAD_ALL_REQUIRED.replace(" logrelease.json file not found on remote host\n",
                                       " logrelease.json on remote host is damaged\n   " + error +
                                       "\n")


UPLOAD_ALL = SEP + "\n * Upload all...\n" + SEP
SYNCHRONIZE = SEP + "\n * Synchronize...\n" + SEP


def error_list(texts):
    return ("\n [error] Failed to: " + "*" * 24 + "\n" + "".join(f" * {t}\n" for t in texts) +
            " " + "*" * 43 + "\n\n")


def remote_dir_missing(remote_dir, error):
    """The stop when the remote directory `remote_dir` is not a directory on the server; `error`
    is the server's answer about it."""
    return stop(f"Error: remote directory '{remote_dir}' not found on remote host\n"
                " Nothing was changed on the remote host. Either\n"
                f" 1. create the directory '{remote_dir}' on the remote host, or\n"
                ' 2. set "RemotetDirectoryName" in sftpConfig.json to the right directory\n',
                f"{remote_dir}: {error}")


def up_to_date(release):
    return stop(f"The release {release} is up-to-date\n Local and remote log files are identical\n")


def connection_failed(error):
    return stop("Failed to connect to server\n 1. Check your internet connection\n"
                " 2. Check data in 'sftpConfig.json' file\n", error)


def error_line(out):
    """The error line of the stop screen that ends `out`, without its leading blank."""
    line = out.splitlines()[-3]
    assert line.startswith(" "), out
    return line[1:]


def full_upload_screen(release, server, remote_dir, entries, failures=(),
                       question=UPLOAD_ALL_REQUIRED):
    """A whole full-upload run of `release` (a Path) to `server` under `remote_dir`, for the log
    `entries`: directories, then files, then the log unless there were `failures`; `question` is
    the screen that asks for it."""
    lines = "".join(f" [dir/] {remote_dir}/{e['path']}\n" for e in entries if not e["md5f"])
    lines += "".join(f" [file] {e['path']}\n" for e in entries if e["md5f"])
    if not failures:
        lines += " [file] archive/logrelease.json\n"
    return (BANNER + summary(release.name, server.host, server.user) + CONNECTING +
            question + UPLOAD_ALL + lines +
            (error_list(failures) if failures else "") + DONE)
