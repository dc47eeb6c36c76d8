# Runs the Python checks of one test process. Each check runs in a forked child, so it starts from
# this process's state and leaves nothing behind. The modules the checks use (numpy and the image
# reader are most of a check's start-up) are loaded here once, before the fork of the first check
# that names them: a process whose checks need none of them never pays for them. The worker's
# objects are frozen out of the collector before each fork: a collection in the child would
# otherwise write to every one of them and copy nearly all of the worker's pages.
#
# Requests arrive on the file descriptor given first, replies leave on the second. A request is three
# fields, each "<length>\n<bytes>": the command as /bin/sh would take it ("/usr/bin/python3 ..."), the
# file the command's output goes to ("" keeps this process's), and the folder it runs in. The reply is
# the command's wait status, as std::system returns it, and a newline.

import atexit
import builtins
import gc
import importlib
import os
import pkgutil  # noqa: F401 (runpy imports it for every script; here it is loaded once)
import re
import runpy
import shlex
import sys
import traceback

gc.disable()

# Modules a check names, loaded here before its fork so that its child finds them ready; numpy and the
# image reader with its format plug-ins are most of a check's start-up.
PRELOADS = [
    (re.compile(rb"\bnumpy\b"), "numpy"),
    (re.compile(rb"\bPIL\b"), "PIL.Image"),
    (re.compile(rb"\bxml\.etree\b"), "xml.etree.ElementTree"),
    (re.compile(rb"\bgzip\b"), "gzip"),
    (re.compile(rb"\bzlib\b"), "zlib"),
    (re.compile(rb"\bstruct\b"), "struct"),
    (re.compile(rb"\bargparse\b"), "argparse"),
]
IMPORTED_NAME = re.compile(rb"^\s*(?:from|import)\s+(\w+)", re.MULTILINE)

PYTHON = "/usr/bin/python3"
SHELL_CHARACTERS = set("$`|&;<>(){}*?[]~#\\\n")


def read_field(requests):
    line = requests.readline()
    if not line:
        return None
    return requests.read(int(line)).decode()


def simple_arguments(command):
    """The arguments after the interpreter, or None when only a shell can run the command."""
    merged = command.endswith(" 2>&1")
    text = command[: -len(" 2>&1")] if merged else command
    if not text.startswith(PYTHON + " "):
        return None, merged
    rest = text[len(PYTHON) + 1 :]
    try:
        arguments = shlex.split(rest)
    except ValueError:
        return None, merged
    # Quoted text is taken literally by both; anything a shell would expand or redirect leaves the
    # command to the shell. In double quotes both read a backslash before " or \\ as an escape and
    # any other one as itself, except before $, ` and a line break, which only a shell treats apart.
    quote = ""
    escaped = False
    for character in rest:
        if escaped:
            if character in "$`\n":
                return None, merged
            escaped = False
        elif quote == "'":
            quote = "" if character == "'" else quote
        elif quote == '"':
            if character in "$`":
                return None, merged
            escaped = character == "\\"
            quote = "" if character == '"' else quote
        elif character in "'\"":
            quote = character
        elif character in SHELL_CHARACTERS:
            return None, merged
    if not arguments or (arguments[0].startswith("-") and arguments[0] != "-c") or \
            (arguments[0] == "-c" and len(arguments) < 2):
        return None, merged
    return arguments, merged


def run_check(arguments):
    if arguments[0] == "-c":
        sys.argv = ["-c"] + arguments[2:]
        sys.path[0] = ""
        code = compile(arguments[1], "<string>", "exec")
        exec(code, {"__name__": "__main__", "__builtins__": builtins})
    else:
        if not os.path.isdir(arguments[0]):
            try:
                open(arguments[0], "rb").close()
            except OSError as error:
                # The interpreter's own words and status for a script it cannot open.
                path = os.path.join(os.getcwd(), arguments[0])
                print("%s: can't open file %r: [Errno %d] %s" % (PYTHON, path, error.errno, error.strerror),
                      file=sys.stderr)
                raise SystemExit(2)
        sys.argv = list(arguments)
        sys.path[0] = os.path.dirname(os.path.realpath(arguments[0]))
        runpy.run_path(arguments[0], run_name="__main__")


def exit_status(code):
    if code is None:
        return 0
    if isinstance(code, int):
        return code & 0xFF
    print(code, file=sys.stderr)
    return 1


def child(command, arguments, merged, output, folder):
    os.chdir(folder)
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, 0)
    if output:
        target = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(target, 1)
    if arguments is None:
        os.execv("/bin/sh", ["sh", "-c", command])
    if merged:
        os.dup2(1, 2)
    status = 0
    try:
        run_check(arguments)
    except SystemExit as stop:
        status = exit_status(stop.code)
    except BaseException:
        traceback.print_exc()
        status = 1
    try:
        atexit._run_exitfuncs()
        sys.stdout.flush()
        sys.stderr.flush()
    except BaseException:
        status = status or 1
    os._exit(status)


def source_of(arguments, folder):
    """The check's code and that of the modules it imports from its own folder."""
    if arguments[0] == "-c":
        return arguments[1].encode()
    script = os.path.join(folder, arguments[0])
    texts = []
    try:
        with open(script, "rb") as file:
            texts.append(file.read())
        for name in set(IMPORTED_NAME.findall(texts[0])):
            module = os.path.join(os.path.dirname(script), name.decode() + ".py")
            if os.path.isfile(module):
                with open(module, "rb") as file:
                    texts.append(file.read())
    except (OSError, UnicodeDecodeError):
        pass
    return b"\n".join(texts)


def preload(arguments, folder):
    text = None
    for index, (pattern, name) in enumerate(PRELOADS):
        if name is None:
            continue
        if text is None:
            text = source_of(arguments, folder)
        if pattern.search(text):
            PRELOADS[index] = (pattern, None)
            try:
                module = importlib.import_module(name)
                if name == "PIL.Image":
                    module.init()
            except Exception:  # the check's own import reports it
                pass


def main():
    requests = os.fdopen(int(sys.argv[1]), "rb")
    replies = os.fdopen(int(sys.argv[2]), "wb")
    while True:
        command = read_field(requests)
        output = read_field(requests)
        folder = read_field(requests)
        if command is None or output is None or folder is None:
            return
        arguments, merged = simple_arguments(command)
        if arguments is not None:
            preload(arguments, folder)
        sys.stdout.flush()
        sys.stderr.flush()
        gc.freeze()
        pid = os.fork()
        if pid == 0:
            gc.enable()
            requests.close()
            replies.close()
            try:
                child(command, arguments, merged, output, folder)
            except BaseException:
                traceback.print_exc()
            os._exit(127)
        _, status = os.waitpid(pid, 0)
        replies.write(b"%d\n" % status)
        replies.flush()


main()
