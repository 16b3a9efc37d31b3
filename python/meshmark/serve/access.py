"""Who may use the page. A server bound to loopback answers only requests
addressed to a loopback name (a web page elsewhere cannot reach it through a
name of its own that resolves to 127.0.0.1); with a token, every request must
carry it: in the cookie that opening the printed address sets, or as
`Authorization: Bearer TOKEN`. Requests that change something must come from
the page itself (their Origin, when a browser sends one, is the server's)."""

import hmac
import http.cookies
import json
from typing import Optional
from urllib.parse import parse_qsl, quote, urlencode

COOKIE = "meshmark_token"
_LOOPBACK_NAMES = {"localhost", "127.0.0.1", "[::1]", "::1"}


def _host_name(host: str) -> str:
    # "name:port", "[v6]:port", "[v6]" or "name".
    if host.startswith("["):
        return host[:host.find("]") + 1] if "]" in host else host
    return host.rsplit(":", 1)[0] if host.count(":") == 1 else host


class Access:
    def __init__(self, app, token: Optional[str], loopback: bool):
        self.app = app
        self.token = token
        self.loopback = loopback

    async def __call__(self, scope, receive, send):
        if scope["type"] != "http":
            return await self.app(scope, receive, send)
        headers = {k.decode("latin-1").lower(): v.decode("latin-1") for k, v in scope["headers"]}
        host = headers.get("host", "")
        if self.loopback and _host_name(host).lower() not in _LOOPBACK_NAMES:
            return await _refuse(send, 403, "this server answers only requests to localhost")
        if scope["method"] not in ("GET", "HEAD") and "origin" in headers:
            origin = headers["origin"].split("://", 1)[-1]
            if origin != host:
                return await _refuse(send, 403, "requests that change something must come from the page itself")
        if self.token is None:
            return await self.app(scope, receive, send)
        query = parse_qsl(scope.get("query_string", b"").decode("latin-1"), keep_blank_values=True)
        offered = dict(query).get("token")
        if offered is not None and scope["method"] == "GET" and self._matches(offered):
            # The printed address: the token goes into a cookie, out of the address bar.
            rest = urlencode([(k, v) for k, v in query if k != "token"])
            return await _redirect(send, quote(scope["path"]) + ("?" + rest if rest else ""), self.token)
        if self._matches(_cookie(headers.get("cookie", ""))) or self._matches(_bearer(headers.get("authorization", ""))):
            return await self.app(scope, receive, send)
        return await _refuse(send, 401, "this server needs its token: open the address `meshmark serve` printed, "
                                        "or send Authorization: Bearer TOKEN")

    def _matches(self, offered: Optional[str]) -> bool:
        return offered is not None and hmac.compare_digest(offered.encode("utf-8"), self.token.encode("utf-8"))


def _cookie(header: str) -> Optional[str]:
    try:
        jar = http.cookies.SimpleCookie(header)
    except http.cookies.CookieError:
        return None
    return jar[COOKIE].value if COOKIE in jar else None


def _bearer(header: str) -> Optional[str]:
    scheme, _, value = header.partition(" ")
    return value.strip() if scheme.lower() == "bearer" else None


async def _refuse(send, status: int, reason: str) -> None:
    body = json.dumps({"error": reason}).encode("utf-8")
    await send({"type": "http.response.start", "status": status,
                "headers": [(b"content-type", b"application/json"), (b"content-length", str(len(body)).encode())]})
    await send({"type": "http.response.body", "body": body})


async def _redirect(send, location: str, token: str) -> None:
    cookie = f"{COOKIE}={token}; HttpOnly; SameSite=Strict; Path=/"
    await send({"type": "http.response.start", "status": 303,
                "headers": [(b"location", location.encode("latin-1")), (b"set-cookie", cookie.encode("latin-1")),
                            (b"content-length", b"0")]})
    await send({"type": "http.response.body", "body": b""})
