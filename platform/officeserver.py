#!/usr/bin/python3
# The office server of one program session: starts one LibreOffice process of its own (private
# profile folder, its own pipe), talks to it through the UNO bridge and serves requests that
# arrive as JSON lines on stdin, one JSON answer line on stdout each:
#
#   {"op": "convert", "in": "/path/file.xlsx", "out": "/path/file.pdf"}
#   {"op": "show", "in": "/path/file.xlsx", "maximize": true}
#   {"op": "ping"}
#   -> {"ok": true} or {"ok": false, "error": "why"}
#
# The office process is started on the first request and started again when it has died. When
# stdin closes (the program ended, however it ended) the office process is ended and the profile
# folder removed; documents the user still has open in an office window are waited for first.
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

try:
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import NoConnectException
    from com.sun.star.lang import DisposedException
    from com.sun.star.uno import RuntimeException
    HAVE_UNO = True
except Exception as e:  # noqa: BLE001 - reported to the caller
    HAVE_UNO = False
    UNO_ERROR = str(e)

PR_SET_PDEATHSIG = 1


def die_with_parent():
    # The office process ends when this helper does, even when it is killed.
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except Exception:  # noqa: BLE001
        pass


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Office:
    def __init__(self, soffice, profile, pipe, visible):
        self.soffice = soffice
        self.profile = profile
        self.pipe = pipe
        self.visible = visible
        self.proc = None
        self.desktop = None
        self.shown = []

    def binary(self):
        real = os.path.realpath(self.soffice)
        candidate = os.path.join(os.path.dirname(real), "soffice.bin")
        return candidate if os.access(candidate, os.X_OK) else real

    def start(self):
        self.stop()
        args = [self.binary(),
                "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
                "--invisible" if self.visible else "--headless",
                "--nologo", "--nodefault", "--norestore", "--nolockcheck", "--nofirststartwizard",
                "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe]
        env = dict(os.environ)
        if not self.visible:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            env["SAL_USE_VCLPLUGIN"] = "svp"
        launches = 0

        def launch():
            return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env, preexec_fn=die_with_parent)
        self.proc = launch()
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
        deadline = time.monotonic() + 90
        while True:
            if self.proc.poll() == 81 and launches < 3:
                # A new profile's first start ends asking to be started again.
                launches += 1
                self.proc = launch()
                continue
            if self.proc.poll() is not None:
                raise RuntimeError("オフィスプログラムが起動直後に終了しました (%d)。" % self.proc.returncode)
            try:
                ctx = resolver.resolve(url)
                break
            except NoConnectException:
                if time.monotonic() > deadline:
                    raise RuntimeError("オフィスプログラムが応答しません。")
                time.sleep(0.1)
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        self.shown = []

    def alive(self):
        if self.proc is None or self.proc.poll() is not None or self.desktop is None:
            return False
        try:
            self.desktop.getFrames()
            return True
        except Exception:  # noqa: BLE001
            return False

    def ensure(self):
        if not self.alive():
            self.start()

    def load(self, path, hidden):
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        props = (prop("Hidden", hidden), prop("ReadOnly", hidden), prop("MacroExecutionMode", 0),
                 prop("UpdateDocMode", 0))
        doc = self.desktop.loadComponentFromURL(url, "_blank", 0, props)
        if doc is None:
            raise RuntimeError("ファイルを開けません。")
        return doc

    def convert(self, src, out):
        doc = self.load(src, True)
        try:
            if doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
                flt = "calc_pdf_Export"
            elif doc.supportsService("com.sun.star.text.TextDocument"):
                flt = "writer_pdf_Export"
            else:
                raise RuntimeError("印刷できない種類のファイルです。")
            part = out + ".part"
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(part)), (prop("FilterName", flt),))
        finally:
            try:
                doc.close(True)
            except Exception:  # noqa: BLE001
                pass
        if not os.path.isfile(part) or os.path.getsize(part) == 0:
            raise RuntimeError("PDF が作られませんでした。")
        os.replace(part, out)

    def show(self, src, maximize):
        if not self.visible:
            raise RuntimeError("画面がありません。")
        doc = self.load(src, False)
        frame = doc.getCurrentController().getFrame()
        window = frame.getContainerWindow()
        window.setVisible(True)
        if maximize:
            try:
                window.IsMaximized = True
            except Exception:  # noqa: BLE001
                pass
        try:
            window.toFront()
        except Exception:  # noqa: BLE001
            pass
        self.shown.append(doc)

    def maximize(self, src):
        url = uno.systemPathToFileUrl(os.path.abspath(src))
        for doc in self.shown:
            try:
                if doc.getURL() == url:
                    # A window already on screen is taken down and shown again maximised: the
                    # office program lays out its content anew only then.
                    window = doc.getCurrentController().getFrame().getContainerWindow()
                    window.setVisible(False)
                    window.IsMaximized = True
                    window.setVisible(True)
                    window.toFront()
            except Exception:  # noqa: BLE001 - closed by the user meanwhile
                pass

    def document_frames(self):
        # Frames on screen, as (frame, holds a document): the office program's start window,
        # which it puts up when the user closes the last document, holds none.
        out = []
        for frame in self.desktop.getFrames():
            try:
                if not frame.getContainerWindow().isVisible():
                    continue
                controller = frame.getController()
                out.append((frame, controller is not None and controller.getModel() is not None))
            except Exception:  # noqa: BLE001
                pass
        return out

    def tidy(self):
        # The start window is not what the user asked for: it is put away again.
        if not self.visible or not self.alive():
            return
        try:
            for frame, document in self.document_frames():
                if not document:
                    frame.getContainerWindow().setVisible(False)
        except Exception:  # noqa: BLE001
            pass

    def open_windows(self):
        # Documents the user still has open in a window of this office process.
        if not self.alive():
            return 0
        try:
            return sum(1 for _, document in self.document_frames() if document)
        except Exception:  # noqa: BLE001
            return 0

    def stop(self):
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except Exception:  # noqa: BLE001
                pass
            self.desktop = None
        if self.proc is not None:
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None


def answer(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Terminate(BaseException):
    pass


def on_term(*_):
    raise Terminate()


def serve(office, line):
    try:
        req = json.loads(line.decode("utf-8"))
        op = req.get("op")
        for attempt in (1, 2):
            try:
                office.ensure()
                if op == "convert":
                    office.convert(req["in"], req["out"])
                elif op == "show":
                    office.show(req["in"], bool(req.get("maximize")))
                elif op == "maximize":
                    office.maximize(req["in"])
                elif op != "ping":
                    raise RuntimeError("unknown request")
                break
            except (DisposedException, RuntimeException) as e:
                # The office process died under the request: once more on a new one.
                if attempt == 2 or office.alive():
                    raise RuntimeError(getattr(e, "Message", "") or str(e))
        answer({"ok": True})
    except Exception as e:  # noqa: BLE001
        msg = getattr(e, "Message", "") or str(e)
        answer({"ok": False, "error": msg.strip() or type(e).__name__})


def main():
    if len(sys.argv) != 5:
        sys.stderr.write("usage: officeserver.py SOFFICE PROFILE PIPE VISIBLE\n")
        return 2
    soffice, profile, pipe, visible = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
    signal.signal(signal.SIGTERM, on_term)
    if not HAVE_UNO:
        answer({"ok": False, "error": "python3-uno がありません (%s)。" % UNO_ERROR})
        return 1
    answer({"ok": True})
    office = Office(soffice, profile, pipe, visible)
    pending = b""
    try:
        while True:
            ready, _, _ = select.select([0], [], [], 1.0)
            if not ready:
                office.tidy()
                continue
            chunk = os.read(0, 65536)
            if not chunk:
                break   # the program has ended
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                serve(office, line)
    except Terminate:
        pass
    finally:
        # Office windows the user still works in are left until closed (or until this helper
        # is told to end).
        try:
            while office.open_windows() > 0:
                time.sleep(1)
        except Terminate:
            pass
        office.stop()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
