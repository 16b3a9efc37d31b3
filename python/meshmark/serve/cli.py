"""python3 -m meshmark serve [--host HOST] [--port PORT] [--token TOKEN] ...: the page on a local server."""

import argparse
import importlib
import ipaddress
import os
import re
import shutil
import signal
import socket
import sys

from ..command import ProgramNotFoundError, find_program

TOKEN_VARIABLE = "MESHMARK_SERVE_TOKEN"
# Starlette and uvicorn come from Debian's packages, which serve its own Python.
SYSTEM_PYTHON = "/usr/bin/python3"
_REEXEC_MARK = "MESHMARK_SERVE_REEXEC"


def _size(text: str) -> int:
    match = re.fullmatch(r"\s*(\d+)\s*([KMG]?)i?B?\s*", text, re.I)
    if not match or int(match.group(1)) == 0:
        raise argparse.ArgumentTypeError(f"'{text}' is no size: give bytes, or a number with K, M or G")
    return int(match.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30}[match.group(2).upper()]


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog="meshmark serve",
        description="A web page for checking models: drop OBJ, STL or PLY files (or .gz of them) and see whether "
                    "each is marked, its text, why the tool thinks so, its vote chart and a 3D view; with a "
                    "registry, whose copy it is, and marked copies for recipients.")
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address to listen on (default: %(default)s, this machine only); any other "
                             "needs a token")
    parser.add_argument("--port", type=int, default=8080, help="the port (default: %(default)s; 0: any free one)")
    parser.add_argument("--token", help=f"a secret every request must carry (also ${TOKEN_VARIABLE}, which keeps "
                                        "it out of the process list); at least 16 letters, digits, '-' or '_'")
    parser.add_argument("--max-upload", type=_size, default="512M", metavar="SIZE",
                        help="the largest model taken, also after unpacking a .gz (default: %(default)s)")
    parser.add_argument("--timeout", type=float, default=120, metavar="SECONDS",
                        help="stop reading a model after this long (default: %(default)g)")
    parser.add_argument("-j", "--jobs", type=int, default=min(4, os.cpu_count() or 1), metavar="N",
                        help="models read at a time; more requests wait their turn (default: %(default)s)")
    parser.add_argument("--keep-minutes", type=float, default=30, metavar="MINUTES",
                        help="how long charts, 3D views and marked copies stay downloadable (default: %(default)g)")
    parser.add_argument("--program", metavar="PATH", help="the meshmark command to run (default: as the Python "
                                                          "package finds it)")
    arguments = parser.parse_args(argv)
    if isinstance(arguments.max_upload, str):
        arguments.max_upload = _size(arguments.max_upload)
    if not 0 <= arguments.port <= 65535:
        parser.error("--port takes 0 to 65535")
    if arguments.jobs < 1:
        parser.error("-j takes 1 or more")
    if not arguments.timeout > 0 or not arguments.keep_minutes > 0:
        parser.error("--timeout and --keep-minutes take a number above 0")
    arguments.token = arguments.token if arguments.token is not None else os.environ.get(TOKEN_VARIABLE) or None
    if arguments.token is not None and not re.fullmatch(r"[A-Za-z0-9_-]{16,}", arguments.token):
        parser.error("the token takes at least 16 letters, digits, '-' or '_'")
    return arguments


def _import_server(argv):
    """Starlette and uvicorn, in this Python or, when it lacks them and is not
    the system's (a pyenv or venv python3 first on PATH), in the system's."""
    try:
        for name in ("starlette", "uvicorn"):
            importlib.import_module(name)
        return None
    except ImportError as error:
        missing = error
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.access(SYSTEM_PYTHON, os.X_OK) \
            and not os.environ.get(_REEXEC_MARK):
        os.environ[_REEXEC_MARK] = "1"
        package = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [package, os.environ.get("PYTHONPATH")]))
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, "-m", "meshmark", "serve", *argv])
    return (f"meshmark serve needs Starlette and uvicorn, which {sys.executable} cannot import ({missing}). "
            "On Debian 12: apt-get install python3-starlette python3-uvicorn")


def _addresses(host: str, port: int):
    """The addresses `host` names, and whether every one is loopback."""
    addresses = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM, flags=socket.AI_PASSIVE)
    return addresses, all(ipaddress.ip_address(a[4][0].split("%")[0]).is_loopback for a in addresses)


def _listening_socket(address):
    family, kind, protocol, _, where = address
    sock = socket.socket(family, kind, protocol)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(where)
    sock.listen(128)
    return sock


def _url(sock) -> str:
    host, port = sock.getsockname()[:2]
    if ipaddress.ip_address(host.split("%")[0]).is_unspecified:
        host = socket.gethostname()  # every address: the machine's name is one the others can use
    return f"http://{'[' + host + ']' if ':' in host else host}:{port}/"


class _Stop(BaseException):
    """SIGTERM before the server has its own handlers; not an Exception, which
    code on the way might catch."""


def _raise_stop(signum, frame):
    raise _Stop()


def main(argv) -> int:
    """`argv`: the arguments after `serve`."""
    arguments = _arguments(argv)
    problem = _import_server(argv)
    if problem:
        print(problem, file=sys.stderr)
        return 2
    import uvicorn

    from .app import STATIC, Settings, create_app
    from .backend import Backend
    from .children import Children
    from .store import Store

    try:
        program = find_program(arguments.program)
    except ProgramNotFoundError as error:
        print(f"meshmark serve: {error}", file=sys.stderr)
        return 2
    try:
        addresses, loopback = _addresses(arguments.host, arguments.port)
    except OSError as error:
        print(f"meshmark serve: {arguments.host} names no address here: {error}", file=sys.stderr)
        return 2
    if not loopback and arguments.token is None:
        print(f"meshmark serve: {arguments.host} is reachable from other machines, so the page needs a token: "
              f"give --token or set {TOKEN_VARIABLE} (for instance to the output of "
              "python3 -c 'import secrets; print(secrets.token_urlsafe())')", file=sys.stderr)
        return 2
    try:
        sock = _listening_socket(addresses[0])
    except OSError as error:
        print(f"meshmark serve: cannot listen on {arguments.host} port {arguments.port}: {error}", file=sys.stderr)
        return 2

    signal.signal(signal.SIGTERM, _raise_stop)
    children = Children(program, arguments.timeout)
    store = Store(arguments.keep_minutes * 60, keep_bytes=max(4 * arguments.max_upload, 1 << 30))
    try:
        backend = Backend(children)
        folder = store.new_folder()
        registry = backend.detect_registry(folder)
        shutil.rmtree(folder, ignore_errors=True)
        settings = Settings(arguments.max_upload, arguments.jobs, arguments.token, loopback, registry)
        app = create_app(settings, backend, store)
        config = uvicorn.Config(app, http="h11", ws="none", lifespan="on", log_level="warning",
                                limit_concurrency=64 + 4 * arguments.jobs, timeout_keep_alive=5)
        server = _server(config, children)
        url = _url(sock)
        print(f"meshmark serve: {url}" + (f"?token={arguments.token}" if arguments.token else "") +
              "  (Ctrl-C stops it)", flush=True)
        if arguments.token:
            print("meshmark serve: every request needs the token; the address above sets it in the browser",
                  flush=True)
        print(f"meshmark serve: reading models with {program}, the page from {STATIC}; {registry.reason}",
              flush=True)
        server.run(sockets=[sock])
    except (KeyboardInterrupt, _Stop):
        pass  # stopped while starting: cleaned up as after a run
    finally:
        children.stop()
        store.close()
        sock.close()
    print("meshmark serve: stopped", flush=True)
    return 0


def _server(config, children):
    """uvicorn's server, which on Ctrl-C or SIGTERM also kills the children at
    work, so that the requests waiting for them end at once, and gives an
    upload still arriving a few seconds."""
    import asyncio

    import uvicorn

    class Server(uvicorn.Server):
        def handle_exit(self, sig, frame):
            children.stop()
            if not self.should_exit:
                asyncio.get_running_loop().call_later(3, setattr, self, "force_exit", True)
            super().handle_exit(sig, frame)

    return Server(config)
