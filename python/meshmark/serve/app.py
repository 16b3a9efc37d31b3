"""The routes of the page: thin, every answer comes from the `meshmark`
command through backend.py, and report.py says what the page shows of it."""

import asyncio
import base64
import hashlib
import os
import re
import shutil
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from typing import Optional

from starlette.applications import Starlette
from starlette.requests import ClientDisconnect
from starlette.responses import FileResponse, HTMLResponse, JSONResponse
from starlette.routing import Mount, Route
from starlette.staticfiles import StaticFiles

from . import report, uploads
from .access import Access
from .backend import CHART, MARKED, Backend, BackendError, Registry
from .children import Stopping
from .store import Store

STATIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")


@dataclass(frozen=True)
class Settings:
    max_upload: int         # bytes of a model, after unpacking a .gz too
    jobs: int               # models read at a time
    token: Optional[str]    # required of every request when set
    loopback: bool          # bound to loopback only
    registry: Registry


def _page_policy(page: str) -> str:
    # The page's one inline script is its import map; it is allowed by its hash.
    hashes = " ".join("'sha256-" + base64.b64encode(hashlib.sha256(script.encode()).digest()).decode() + "'"
                      for script in re.findall(r'<script type="importmap">(.*?)</script>', page, re.S))
    return ("default-src 'self'; script-src 'self' " + hashes + "; img-src 'self' blob: data:; "
            "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'")


def _headers(extra: Optional[dict] = None) -> dict:
    headers = {"Cache-Control": "no-store", "X-Content-Type-Options": "nosniff", "Referrer-Policy": "no-referrer"}
    headers.update(extra or {})
    return headers


def _error(status: int, reason: str) -> JSONResponse:
    return JSONResponse({"error": reason}, status_code=status, headers=_headers())


def _recipient(text: str) -> Optional[str]:
    text = text.strip()
    if not text or len(text) > 200 or any(ord(c) < 32 or ord(c) == 127 for c in text):
        return None
    return text


def create_app(settings: Settings, backend: Backend, store: Store) -> Starlette:
    answers = ThreadPoolExecutor(settings.jobs, thread_name_prefix="meshmark-answer")
    view_jobs = max(1, settings.jobs // 2)
    views = ThreadPoolExecutor(view_jobs, thread_name_prefix="meshmark-view")
    # Views asked for and not made yet are bounded: each holds its model on disk.
    view_slots = threading.BoundedSemaphore(2 * view_jobs)
    # Uploads at a time: each may take max_upload bytes of the disk. More wait
    # for their turn (uvicorn's limit_concurrency refuses past that).
    admissions = asyncio.Semaphore(2 * settings.jobs)
    with open(os.path.join(STATIC, "index.html"), encoding="utf-8") as file:
        page = file.read()
    page_headers = _headers({"Content-Security-Policy": _page_policy(page), "X-Frame-Options": "DENY"})

    def run(pool, function, *arguments):
        # Submitted at once, so that two runs of one request overlap.
        return asyncio.get_running_loop().run_in_executor(pool, function, *arguments)

    async def index(request):
        return HTMLResponse(page, headers=page_headers)

    async def status(request):
        return JSONResponse({"registry": {"available": settings.registry.available,
                                          "reason": settings.registry.reason},
                             "maxUpload": settings.max_upload, "jobs": settings.jobs}, headers=_headers())

    def make_view(model: str, folder: str, identifier: str) -> None:
        try:
            made = backend.view(model, folder)
            store.fill(identifier, made, "" if made else "extraction stops before the groups")
        except (BackendError, Stopping) as error:
            store.fill(identifier, None, str(error))
        finally:
            view_slots.release()
            shutil.rmtree(folder, ignore_errors=True)

    async def check(request):
        async with admissions:
            return await _check(request)

    async def _check(request):
        folder = store.new_folder()
        keep_folder = False
        try:
            try:
                upload = await uploads.receive(request, folder, settings.max_upload)
            except uploads.UploadRefused as refused:
                return _error(refused.status, str(refused))
            started = time.perf_counter()  # the answer's time, the upload's excluded
            inspecting = run(answers, backend.inspect, upload.path, folder)
            tracing = run(answers, backend.trace, upload.path, folder) if settings.registry.available else None
            inspected = None
            try:
                inspected = await inspecting
                result = report.check_result(inspected)
            except BackendError as error:
                result = report.failure_result(str(error))
            if tracing is not None:
                try:
                    result["recipient"] = report.recipient_result(await tracing)
                except BackendError as error:
                    result["recipient"] = report.recipient_result({"error": str(error)})
            chart = os.path.join(folder, CHART)
            result["chart"] = f"/api/files/{store.keep(chart, 'image/svg+xml')}" if os.path.isfile(chart) else None
            result["viewable"] = bool(inspected) and report.has_groups(inspected)
            result["view"], result["viewNote"] = None, None
            if request.query_params.get("view") == "1" and result["viewable"]:
                if not view_slots.acquire(blocking=False):
                    result["viewNote"] = "the server is making other 3D views: ask again in a moment"
                else:
                    identifier = store.reserve("application/octet-stream")
                    views.submit(make_view, upload.path, folder, identifier)
                    keep_folder = True  # make_view removes it
                    result["view"] = f"/api/files/{identifier}"
            result["name"], result["size"] = upload.name, upload.size
            timing = f"answer;dur={(time.perf_counter() - started) * 1000:.1f}"
            return JSONResponse(result, headers=_headers({"Server-Timing": timing}))
        except Stopping:
            return _error(503, "the server is stopping")
        except ClientDisconnect:
            return _error(400, "the upload was cut short")
        finally:
            if not keep_folder:
                shutil.rmtree(folder, ignore_errors=True)

    async def files(request):
        found = await store.wait(request.path_params["identifier"])
        if found is None:
            return _error(404, "no such file: it has expired, or the server was restarted; drop the model again")
        kept, path = found
        if path is None:
            return _error(404, kept.reason or "the file was not made")
        # Shown by the page only: a chart opened on its own runs no script.
        headers = _headers({"Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; sandbox"})
        return FileResponse(path, media_type=kept.media_type, filename=kept.download_name, headers=headers)

    async def mark(request):
        if not settings.registry.available:
            return _error(404, settings.registry.reason)
        recipient = _recipient(request.query_params.get("recipient", ""))
        if recipient is None:
            return _error(400, "name the recipient: 1 to 200 characters, no control characters")
        async with admissions:
            return await _mark(request, recipient)

    async def _mark(request, recipient):
        folder = store.new_folder()
        try:
            try:
                upload = await uploads.receive(request, folder, settings.max_upload)
            except uploads.UploadRefused as refused:
                return _error(refused.status, str(refused))
            suffix = os.path.basename(upload.path)[-3:]  # the same type as the model
            output = os.path.join(folder, MARKED + suffix)
            try:
                embedded = await run(answers, backend.embed, upload.path, output, recipient, folder)
            except BackendError as error:
                return _error(502, str(error))
            result = report.mark_result(embedded)
            result["name"] = upload.name
            result["download"] = None
            if result["ok"] and os.path.isfile(output):
                model = upload.name[:-3] if uploads.is_gzip_name(upload.name) else upload.name
                name = (uploads.safe_name(f"{os.path.splitext(model)[0]}-{recipient}") or "marked") + "." + suffix
                result["download"] = f"/api/files/{store.keep(output, 'application/octet-stream', name)}"
            return JSONResponse(result, headers=_headers())
        except Stopping:
            return _error(503, "the server is stopping")
        except ClientDisconnect:
            return _error(400, "the upload was cut short")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    async def registry(request):
        if not settings.registry.available:
            return _error(404, settings.registry.reason)
        try:
            limit = max(1, min(1000, int(request.query_params.get("limit", "200"))))
        except ValueError:
            return _error(400, "limit takes a number")
        folder = store.new_folder()
        try:
            found, total = await run(answers, backend.registry_search, request.query_params.get("q", ""), limit,
                                     folder)
            return JSONResponse({"records": found, "total": total}, headers=_headers())
        except BackendError as error:
            return _error(502, str(error))
        except Stopping:
            return _error(503, "the server is stopping")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    async def stop():
        answers.shutdown(wait=False, cancel_futures=True)
        views.shutdown(wait=False, cancel_futures=True)

    routes = [
        Route("/", index),
        Route("/api/status", status),
        Route("/api/check", check, methods=["POST"]),
        Route("/api/files/{identifier}", files),
        Route("/api/mark", mark, methods=["POST"]),
        Route("/api/registry", registry),
        Mount("/static", StaticFiles(directory=STATIC), name="static"),
    ]
    app = Starlette(routes=routes, on_shutdown=[stop])
    return Access(app, settings.token, settings.loopback)
