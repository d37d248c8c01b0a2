#!/usr/bin/python3
# The office server of one desktop session: one LibreOffice process of its own (a private
# profile folder, its own pipe, its interface in Japanese) that every program of the session
# reaches through one Unix socket. The programs start it (detached, in a session of its own) when
# none answers on the socket, and each keeps its connection open for as long as it runs.
# Requests are JSON lines, one JSON answer line each:
#
#   {"op": "convert", "in": "/path/file.xlsx", "out": "/path/file.pdf"}
#   {"op": "show", "in": "/path/file.xlsx", "maximize": true, "remove": "/path/folder"}
#   {"op": "maximize", "in": "/path/file.xlsx"}
#   {"op": "ping"}
#   {"op": "bye"}            -> {"ok": true, "ending": <no other program and no window left>}
#   -> {"ok": true} or {"ok": false, "error": "why"}
#
#   {"op": "warm"}           (no answer) starts the office process now, at low priority, so
#                            that the first print does not wait for it
#
# On each connection the server first says {"ok": true, "pid": <its pid>} (or why it cannot work).
# The office process is started on the first request that needs it and started again when it
# has died. When the last program has gone (however it ended) and no office window of ours is
# open any more, the server ends the office process, removes its profile and ends; the desktop
# session's end takes its programs and so the server with it. A "show" with "remove" names the
# working folder of the shown copy: it is removed when that window closes (or the server ends).
import errno
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

UNO_ERROR = None


def load_uno():
    # After the socket is there: the programs wait for the socket, not for this.
    global uno, PropertyValue, NoConnectException, DisposedException, RuntimeException, UNO_ERROR
    try:
        import uno
        from com.sun.star.beans import PropertyValue
        from com.sun.star.connection import NoConnectException
        from com.sun.star.lang import DisposedException
        from com.sun.star.uno import RuntimeException
        return True
    except Exception as e:  # noqa: BLE001 - reported to the caller
        UNO_ERROR = str(e)
        return False


class Abandoned(Exception):
    pass

PR_SET_PDEATHSIG = 1
UI_LOCALE = "ja"
# A server that no program reached within this time after its start ends again.
FIRST_CLIENT_LIMIT = 20
# The marker a shown working folder gets: the pid of the server that removes it.
SHOWN_MARKER = ".lumora-shown-by"


def die_with_parent():
    # The office process ends when this server does, even when it is killed.
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except Exception:  # noqa: BLE001
        pass


def group_nice(value):
    # The server runs in a session (and so a scheduling group) of its own: the group's weight
    # can be lowered for the office process's start and raised again to normal afterwards, which
    # a process's own nice value cannot (an ordinary user never gets it back). The kernel takes
    # one change per 100 ms from an ordinary user. False where there are no such groups.
    for _ in range(30):
        try:
            with open("/proc/self/autogroup", "w") as f:
                f.write(str(value))
            return True
        except OSError as e:
            if e.errno != errno.EAGAIN:
                return False
            time.sleep(0.11)
    return False


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def write_profile_settings(profile):
    # The interface language of the office program, as its options dialog stores it.
    user = os.path.join(profile, "user")
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, "registrymodifications.xcu"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                '<item oor:path="/org.openoffice.Office.Linguistic/General"><prop oor:name="UILocale" oor:op="fuse">'
                '<value>%s</value></prop></item>\n'
                '</oor:items>\n' % UI_LOCALE)


class Office:
    def __init__(self, soffice, profile, pipe, visible):
        self.soffice = soffice
        self.profile = profile
        self.pipe = pipe
        self.visible = visible
        self.proc = None
        self.desktop = None
        self.shown = []          # [document, working folder or None]

    def binary(self):
        real = os.path.realpath(self.soffice)
        candidate = os.path.join(os.path.dirname(real), "soffice.bin")
        return candidate if os.access(candidate, os.X_OK) else real

    def start(self, low=False, waiting=None):
        # low: a start ahead of need, at low priority until waiting() says "request" (a program
        # waits for it); "gone" (no program left) abandons it.
        self.stop()
        args = [self.binary(),
                "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
                "--invisible" if self.visible else "--headless",
                "--nologo", "--nodefault", "--norestore", "--nolockcheck", "--nofirststartwizard",
                "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe]
        env = dict(os.environ)
        env["LANGUAGE"] = UI_LOCALE
        if not self.visible:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            env["SAL_USE_VCLPLUGIN"] = "svp"
        lowered = low and group_nice(19)
        niced = low and not lowered

        def setup():
            die_with_parent()
            if niced:
                os.nice(10)   # no scheduling groups: lower this process alone, for good

        launches = 0

        def launch():
            return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env, preexec_fn=setup)
        try:
            self.proc = launch()
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
            url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
            deadline = time.monotonic() + 120
            while True:
                state = waiting() if waiting is not None else None
                if state == "gone":
                    raise Abandoned()
                if lowered and state == "request":
                    group_nice(0)
                    lowered = False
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
        except BaseException:
            self.kill()
            raise
        finally:
            if lowered:
                group_nice(0)
        self.shown = []

    def prime(self):
        # The first conversion of a new office process also loads the spreadsheet program, the
        # fonts and the PDF export: done once ahead of need, on a sheet of its own.
        doc = self.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        out = os.path.join(self.profile, "prime.pdf")
        try:
            doc.getSheets().getByIndex(0).getCellByPosition(0, 0).setString("診療情報提供書　髙﨑 ①")
            doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "calc_pdf_Export"),))
        finally:
            try:
                doc.close(True)
            except Exception:  # noqa: BLE001
                pass
            try:
                os.remove(out)
            except OSError:
                pass

    def alive(self):
        if self.proc is None or self.proc.poll() is not None or self.desktop is None:
            return False
        try:
            self.desktop.getFrames()
            return True
        except Exception:  # noqa: BLE001
            return False

    def ensure(self, low=False, waiting=None):
        if not self.alive():
            self.start(low, waiting)

    def kill(self):
        if self.proc is not None:
            self.proc.kill()
            self.proc.wait()
            self.proc = None
        self.desktop = None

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

    def show(self, src, maximize, folder):
        if not self.visible:
            raise RuntimeError("画面がありません。")
        if folder:
            with open(os.path.join(folder, SHOWN_MARKER), "w") as f:
                f.write(str(os.getpid()))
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
        self.shown.append([doc, folder])

    def maximize(self, src):
        url = uno.systemPathToFileUrl(os.path.abspath(src))
        for doc, _ in self.shown:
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
        # The start window is not what the user asked for: it is put away again. The working
        # folder of a shown copy whose window was closed is removed.
        if self.visible and self.alive():
            try:
                for frame, document in self.document_frames():
                    if not document:
                        frame.getContainerWindow().setVisible(False)
            except Exception:  # noqa: BLE001
                pass
        alive = self.alive()
        for entry in list(self.shown):
            doc, folder = entry
            closed = not alive
            if not closed:
                try:
                    closed = doc.getCurrentController() is None
                except Exception:  # noqa: BLE001 - disposed: the window was closed
                    closed = True
            if closed:
                self.shown.remove(entry)
                if folder:
                    shutil.rmtree(folder, ignore_errors=True)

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
        for _, folder in self.shown:
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
        self.shown = []


class Terminate(BaseException):
    pass


def on_term(*_):
    raise Terminate()


def send(conn, obj):
    data = (json.dumps(obj, ensure_ascii=False) + "\n").encode("utf-8")
    try:
        conn.sendall(data)
    except OSError:
        pass   # that program has gone; its end is seen on its next read


class Server:
    def __init__(self, office, listener, path):
        self.office = office
        self.listener = listener
        self.path = path
        self.inode = os.stat(path).st_ino
        self.clients = {}        # socket -> bytes not yet read as a line
        self.had_client = False
        self.started = time.monotonic()

    def waiting(self):
        # During a start ahead of need: "request" when a program asks for something (the start
        # is needed now), "gone" when every program has gone (it is not needed at all).
        for conn in list(self.clients):
            try:
                data = conn.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if data:
                return "request"
            self.drop(conn)
        if self.clients:
            return None
        try:
            ready, _, _ = select.select([self.listener], [], [], 0)
        except (OSError, ValueError):
            ready = []
        return None if ready else "gone"   # a program that is just coming still counts

    def serve(self, conn, line):
        try:
            req = json.loads(line.decode("utf-8"))
            op = req.get("op")
            if op == "warm":
                try:
                    if not self.office.alive():
                        self.office.start(True, self.waiting)
                        # At normal priority: a print may be waiting for it already.
                        if self.waiting() is None:
                            self.office.prime()
                except Exception:  # noqa: BLE001 - the next request starts it again and says why
                    pass
                return
            if op == "bye":
                others = len(self.clients) - 1
                send(conn, {"ok": True, "ending": others <= 0 and self.office.open_windows() == 0})
                return
            for attempt in (1, 2):
                try:
                    self.office.ensure()
                    if op == "convert":
                        self.office.convert(req["in"], req["out"])
                    elif op == "show":
                        self.office.show(req["in"], bool(req.get("maximize")), req.get("remove") or None)
                    elif op == "maximize":
                        self.office.maximize(req["in"])
                    elif op != "ping":
                        raise RuntimeError("unknown request")
                    break
                except (DisposedException, RuntimeException) as e:
                    # The office process died under the request: once more on a new one.
                    if attempt == 2 or self.office.alive():
                        raise RuntimeError(getattr(e, "Message", "") or str(e))
            send(conn, {"ok": True})
        except Exception as e:  # noqa: BLE001
            msg = getattr(e, "Message", "") or str(e)
            send(conn, {"ok": False, "error": msg.strip() or type(e).__name__})

    def drop(self, conn):
        self.clients.pop(conn, None)
        try:
            conn.close()
        except OSError:
            pass

    def should_end(self):
        if self.clients:
            return False
        if not self.had_client and time.monotonic() - self.started < FIRST_CLIENT_LIMIT:
            return False
        return self.office.open_windows() == 0

    def run(self):
        while not self.should_end():
            socks = [self.listener] + list(self.clients)
            ready, _, _ = select.select(socks, [], [], 1.0)
            for s in ready:
                if s is self.listener:
                    try:
                        conn, _ = self.listener.accept()
                    except OSError:
                        continue
                    conn.setblocking(True)
                    self.clients[conn] = b""
                    self.had_client = True
                    send(conn, {"ok": True, "pid": os.getpid()})
                    continue
                if s not in self.clients:
                    continue
                try:
                    chunk = s.recv(65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    self.drop(s)   # that program has ended
                    continue
                pending = self.clients[s] + chunk
                while b"\n" in pending and s in self.clients:
                    line, pending = pending.split(b"\n", 1)
                    self.clients[s] = pending
                    self.serve(s, line)
                if s in self.clients:
                    self.clients[s] = pending
            self.office.tidy()

    def close_listener(self):
        # The socket's name goes first (only while it is still ours), so that a program coming
        # now starts a new server instead of reaching this ending one.
        try:
            if os.stat(self.path).st_ino == self.inode:
                os.unlink(self.path)
        except OSError:
            pass
        try:
            self.listener.close()
        except OSError:
            pass
        for conn in list(self.clients):
            self.drop(conn)


def listen(path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        os.unlink(path)   # a socket left by a server that is gone (the starter checked)
    except FileNotFoundError:
        pass
    old = os.umask(0o177)
    try:
        listener.bind(path)
    finally:
        os.umask(old)
    listener.listen(16)
    return listener


def refuse(listener, path, why):
    # Says why to the program that started it, then ends.
    listener.settimeout(FIRST_CLIENT_LIMIT)
    try:
        conn, _ = listener.accept()
        send(conn, {"ok": False, "error": why})
        conn.close()
    except OSError:
        pass
    try:
        os.unlink(path)
    except OSError:
        pass
    listener.close()


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: officeserver.py SOFFICE SOCKET VISIBLE\n")
        return 2
    soffice, path, visible = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGHUP, on_term)
    listener = listen(path)
    if not load_uno():
        refuse(listener, path, "python3-uno がありません (%s)。" % UNO_ERROR)
        return 1
    profile = tempfile.mkdtemp(prefix="lumora-office-")
    write_profile_settings(profile)
    pipe = "lumora_office_%d_%s" % (os.getpid(), os.path.basename(profile)[len("lumora-office-"):])
    office = Office(soffice, profile, pipe, visible)
    server = Server(office, listener, path)
    try:
        server.run()
    except Terminate:
        pass
    finally:
        server.close_listener()
        office.stop()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
