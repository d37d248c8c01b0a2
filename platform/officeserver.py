#!/usr/bin/python3
# The office server of one desktop session: one LibreOffice process of its own (a private
# profile folder, its own pipe, its interface in Japanese) that every program of the session
# reaches through one Unix socket. The programs start it (detached, in a session of its own) when
# none answers on the socket, and each keeps its connection open for as long as it runs.
# Requests are JSON lines with an "id" the answer repeats, one JSON answer line each:
#
#   {"id": 1, "op": "convert", "in": "/path/file.xlsx", "out": "/path/file.pdf"}
#   {"id": 2, "op": "show", "in": "/path/file.xlsx", "maximize": true, "remove": "/path/folder"}
#   {"id": 3, "op": "maximize", "in": "/path/file.xlsx"}
#   {"id": 4, "op": "ping"}
#   {"id": 5, "op": "bye"}   -> {"id": 5, "ok": true, "ending": <no other program and no window left>}
#   -> {"id": n, "ok": true} or {"id": n, "ok": false, "error": "why"}
#
#   {"op": "warm"}           (no answer) starts the office process now, at low priority (processor
#                            and disk), so that the first print does not wait for it
#
# While a request waits or runs, its program gets {"id": n, "wait": "<what>", "for": <seconds>}
# every second: a server that stops answering is told from a slow conversion by these.
#
# On each connection the server first says {"ok": true, "pid": <its pid>} (or why it cannot work),
# at once: the connections are served by the main thread, which never waits for the office
# process; the office process is driven by a thread of its own, one request after the other. A
# request that comes while the office process is still starting at low priority raises it at once.
# At rest nothing runs: the main thread sleeps on the sockets and nothing calls the office process.
#
# The office process is started on the first request that needs it and started again when it has
# died. When the last program has gone (however it ended) and no office window of ours is open
# any more, the server ends the office process, removes its profile and ends; the desktop
# session's end (SIGTERM, SIGHUP) ends both at once and removes the profile too. A "show" with
# "remove" names the working folder of the shown copy: it is removed when that window closes (or
# the server ends).
import collections
import ctypes
import errno
import json
import os
import platform
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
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
# The marker a folder in use gets: the pid of the process that removes it or still writes in it
# (the server showing a copy from it, the office process of a profile).
SHOWN_MARKER = ".lumora-shown-by"
# A request the office process has not finished in this time is taken for a hung office process:
# it is ended, and the next request starts a new one.
HUNG_LIMIT = 90
# How often a program waiting for its request hears that it is being worked on.
HEARTBEAT = 1.0

IOPRIO_WHO_PROCESS = 1
IOPRIO_CLASS_BE = 2
# The disk priority of a start ahead of need: the lowest level of the ordinary class (where the
# disk's scheduler knows levels), not the idle class, which a busy disk may starve for seconds.
IOPRIO_LOW = (IOPRIO_CLASS_BE << 13) | 7
SYS_IOPRIO_SET = {"x86_64": 251, "aarch64": 30, "i686": 289, "i386": 289, "armv7l": 314}.get(platform.machine())
LIBC = None


def ioprio_set(tid, value):
    # The disk priority of one thread (0 for the calling one); value 0 is the default (it follows
    # the processor priority). False where it cannot be set.
    global LIBC
    if SYS_IOPRIO_SET is None:
        return False
    try:
        if LIBC is None:
            LIBC = ctypes.CDLL(None, use_errno=True)
        return LIBC.syscall(SYS_IOPRIO_SET, IOPRIO_WHO_PROCESS, tid, value) == 0
    except Exception:  # noqa: BLE001
        return False


def ioprio_default(pid):
    # Every thread of a process back to the default disk priority.
    try:
        tids = [int(t) for t in os.listdir("/proc/%d/task" % pid)]
    except OSError:
        return
    for tid in tids:
        ioprio_set(tid, 0)


def die_with_parent():
    # The office process ends when this server does, even when it is killed.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except Exception:  # noqa: BLE001
        pass


def group_nice(value, tries=30):
    # The server runs in a session (and so a scheduling group) of its own: the group's weight
    # can be lowered for the office process's start and raised again to normal afterwards, which
    # a process's own nice value cannot (an ordinary user never gets it back). The kernel takes
    # one change per 100 ms from an ordinary user. False where there are no such groups.
    for _ in range(tries):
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


def make_profile(root):
    # The profile lies in the programs' folder of working copies, named by this server
    # ("<pid>-office"), so that the programs' sweep of leftovers removes it once this server and
    # its office process are gone however they ended. The office's own temporary files go into
    # it too. Elsewhere (no such folder) a temporary folder of its own.
    profile = None
    if root:
        try:
            os.makedirs(root, mode=0o700, exist_ok=True)
            profile = os.path.join(root, "%d-office" % os.getpid())
            shutil.rmtree(profile, ignore_errors=True)
            os.mkdir(profile, 0o700)
        except OSError:
            profile = None
    if profile is None:
        profile = tempfile.mkdtemp(prefix="lumora-office-")
    write_profile_settings(profile)
    os.makedirs(os.path.join(profile, "tmp"), exist_ok=True)
    return profile


class Office:
    def __init__(self, soffice, profile, pipe, visible):
        self.soffice = soffice
        self.profile = profile
        self.pipe = pipe
        self.visible = visible
        self.proc = None
        self.desktop = None
        self.primed = False
        self.made = 0
        self.shown = []          # [document, working folder or None]
        self.lowered = False     # the scheduling group's weight is lowered
        self.io_lowered = False  # the office process's disk priority is lowered
        self.prio_lock = threading.Lock()

    def binary(self):
        real = os.path.realpath(self.soffice)
        candidate = os.path.join(os.path.dirname(real), "soffice.bin")
        return candidate if os.access(candidate, os.X_OK) else real

    def raise_priority(self):
        # A program waits: the office process works at normal priority from now on. Called by
        # the main thread as soon as a request comes, and by the start when it is done.
        with self.prio_lock:
            if self.lowered:
                group_nice(0)
                self.lowered = False
            if self.io_lowered:
                if self.proc is not None:
                    ioprio_default(self.proc.pid)
                self.io_lowered = False

    def mark(self):
        # The profile is in use while the office process runs (see make_profile).
        try:
            with open(os.path.join(self.profile, SHOWN_MARKER), "w") as f:
                f.write(str(self.proc.pid))
        except OSError:
            pass

    def start(self, low=False, abandoned=None):
        # low: a start ahead of need, at low priority (processor and disk) until a program asks
        # for something (raise_priority). abandoned() true (no program left) abandons it.
        self.stop()
        args = [self.binary(),
                "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
                "--invisible" if self.visible else "--headless",
                "--nologo", "--nodefault", "--norestore", "--nolockcheck", "--nofirststartwizard",
                "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe]
        env = dict(os.environ)
        env["LANGUAGE"] = UI_LOCALE
        # Its temporary files (the "lu….tmp" folders) go with the profile.
        env["TMPDIR"] = os.path.join(self.profile, "tmp")
        if not self.visible:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            env["SAL_USE_VCLPLUGIN"] = "svp"
        with self.prio_lock:
            if low:
                self.lowered = group_nice(19)
                self.io_lowered = True
        niced = low and not self.lowered

        def setup():
            die_with_parent()
            if niced:
                os.nice(10)   # no scheduling groups: lower this process alone, for good
            if low:
                ioprio_set(0, IOPRIO_LOW)

        launches = 0

        def launch():
            proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env, preexec_fn=setup)
            with self.prio_lock:
                self.proc = proc
                if low and not self.io_lowered:
                    ioprio_default(proc.pid)   # raised while it was being started
            self.mark()
            return proc
        try:
            launch()
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
            url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
            deadline = time.monotonic() + 120
            while True:
                if abandoned is not None and abandoned():
                    raise Abandoned()
                if self.proc.poll() == 81 and launches < 3:
                    # A new profile's first start ends asking to be started again.
                    launches += 1
                    launch()
                    continue
                if self.proc.poll() is not None:
                    raise RuntimeError("オフィスプログラムが起動直後に終了しました (%d)。" % self.proc.returncode)
                try:
                    ctx = resolver.resolve(url)
                    break
                except NoConnectException:
                    if time.monotonic() > deadline:
                        raise RuntimeError("オフィスプログラムが応答しません。")
                    time.sleep(0.05)
            self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        except BaseException:
            self.kill()
            self.raise_priority()
            raise
        if not low:
            self.raise_priority()
        self.shown = []
        self.primed = False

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
        self.primed = True

    def running(self):
        # Without asking the office process: whether it was started and has not ended.
        return self.proc is not None and self.proc.poll() is None and self.desktop is not None

    def alive(self):
        if not self.running():
            return False
        try:
            self.desktop.getFrames()
            return True
        except Exception:  # noqa: BLE001
            return False

    def ensure(self):
        # A request: the office process is asked only where it may have died under a request.
        if not self.running():
            self.start()

    def kill(self):
        proc = self.proc
        if proc is not None:
            proc.kill()
            proc.wait()
            self.proc = None
        self.desktop = None

    def load(self, path, hidden):
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        props = [prop("Hidden", hidden), prop("ReadOnly", hidden), prop("MacroExecutionMode", 0),
                 prop("UpdateDocMode", 0)]
        doc = self.desktop.loadComponentFromURL(url, "_blank", 0, tuple(props))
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
            # Made in the profile and moved into place: a conversion that finishes after its program
            # stopped waiting (and removed the folder) never makes that folder again.
            self.made += 1
            part = os.path.join(self.profile, "made-%d.pdf" % self.made)
            doc.storeToURL(uno.systemPathToFileUrl(part), (prop("FilterName", flt),))
        finally:
            try:
                doc.close(True)
            except Exception:  # noqa: BLE001
                pass
        try:
            if not os.path.isfile(part) or os.path.getsize(part) == 0:
                raise RuntimeError("PDF が作られませんでした。")
            try:
                os.replace(part, out)
            except OSError as e:
                if e.errno != errno.EXDEV:
                    raise
                shutil.copyfile(part, out + ".part")
                os.replace(out + ".part", out)
        finally:
            try:
                os.remove(part)
            except OSError:
                pass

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
        # Documents the user still has open in a window of this office process. Only shown
        # documents can be: an office process that never showed one is not asked.
        if not self.shown and not self.visible:
            return 0
        if not self.running():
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
        self.remove_shown()

    def end_now(self):
        # The session ends: no time to ask the office process, which may be busy or hung.
        proc = self.proc
        if proc is not None:
            try:
                proc.terminate()
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            except OSError:
                pass
        self.remove_shown()

    def remove_shown(self):
        for _, folder in self.shown:
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
        self.shown = []


class Terminate(BaseException):
    pass


def on_term(*_):
    raise Terminate()


SEND_LOCK = threading.Lock()


def send(conn, obj):
    data = (json.dumps(obj, ensure_ascii=False) + "\n").encode("utf-8")
    try:
        with SEND_LOCK:
            conn.sendall(data)
    except OSError:
        pass   # that program has gone; its end is seen on its next read


class Job:
    def __init__(self, op, conn=None, req=None):
        self.op = op
        self.conn = conn
        self.req = req or {}
        self.id = self.req.get("id")
        self.queued = time.monotonic()
        self.began = None


class Server:
    def __init__(self, office, listener, path):
        self.office = office
        self.listener = listener
        self.path = path
        self.inode = os.stat(path).st_ino
        self.clients = {}        # socket -> bytes not yet read as a line
        self.had_client = False
        self.started = time.monotonic()
        self.jobs = collections.deque()
        self.current = None      # the job the office thread works on
        self.cond = threading.Condition()
        self.wake_r, self.wake_w = os.pipe()
        os.set_blocking(self.wake_w, False)
        self.last_endcheck = 0.0
        self.end_checked = None  # the answer of the last check whether the server may end
        self.warm_queued = False
        self.last_tidy = 0.0
        self.last_beat = 0.0
        self.killed_hung = None
        threading.Thread(target=self.work, daemon=True).start()

    # ---- the office thread ----

    def wake(self):
        try:
            os.write(self.wake_w, b"x")
        except OSError:
            pass

    def put(self, job):
        with self.cond:
            self.jobs.append(job)
            self.cond.notify()

    def work(self):
        while True:
            with self.cond:
                while not self.jobs:
                    self.cond.wait()
                job = self.jobs.popleft()
                job.began = time.monotonic()
                self.current = job
            try:
                self.run_job(job)
            finally:
                with self.cond:
                    self.current = None
                self.wake()

    def others_waiting(self):
        with self.cond:
            return any(j.op not in ("warm", "tidy") for j in self.jobs)

    def run_job(self, job):
        op = job.op
        if op == "warm":
            self.warm_queued = False
            try:
                if not self.office.running():
                    self.office.start(True, lambda: not self.clients)
                # Started: the rest is short, and a print may come any moment.
                self.office.raise_priority()
                if not self.office.primed and not self.others_waiting():
                    self.office.prime()
            except Exception:  # noqa: BLE001 - the next request starts it again and says why
                pass
            finally:
                self.office.raise_priority()
            return
        if op == "tidy":
            self.office.tidy()
            return
        if op == "stop":
            try:
                self.office.stop()
            finally:
                job.done.set()
            return
        if op == "endcheck":
            ending = self.office.open_windows() == 0
            if ending and self.office.shown:
                self.office.tidy()
            self.end_checked = ending
            return
        conn, req = job.conn, job.req
        answer = {"id": job.id, "ok": True}
        try:
            if op == "bye":
                others = sum(1 for c in list(self.clients) if c is not conn)
                answer["ending"] = others <= 0 and self.office.open_windows() == 0
                send(conn, answer)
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
                    if attempt == 2 or self.killed_hung is job or self.office.alive():
                        raise RuntimeError(getattr(e, "Message", "") or str(e))
                    self.office.kill()
            send(conn, answer)
        except Exception as e:  # noqa: BLE001
            msg = getattr(e, "Message", "") or str(e)
            send(conn, {"id": job.id, "ok": False, "error": msg.strip() or type(e).__name__})

    # ---- the main thread ----

    def serve(self, conn, line):
        try:
            req = json.loads(line.decode("utf-8"))
        except ValueError:
            send(conn, {"ok": False, "error": "bad request"})
            return
        op = req.get("op")
        if op == "warm":
            if not self.office.running() and not self.warm_queued:
                self.warm_queued = True
                self.put(Job("warm"))
            return
        # A program waits for this: an office process still starting ahead of need is raised.
        self.office.raise_priority()
        self.put(Job(op, conn, req))

    def drop(self, conn):
        self.clients.pop(conn, None)
        try:
            conn.close()
        except OSError:
            pass

    def pending(self):
        # Jobs a program waits for, with what they are doing.
        with self.cond:
            current = self.current
            queued = list(self.jobs)
        out = []
        now = time.monotonic()
        if current is not None and current.conn is not None:
            state = "starting" if not self.office.running() else current.op
            out.append((current, state, now - current.began))
        starting = current is not None and current.op == "warm" and not self.office.running()
        for job in queued:
            if job.conn is not None:
                out.append((job, "starting" if starting else "queued", now - job.queued))
        return out, current

    def beat(self):
        # Heartbeats for the programs that wait; an office process that has not finished one
        # request in HUNG_LIMIT seconds is ended (the request fails; the next one starts it anew).
        waiting, current = self.pending()
        now = time.monotonic()
        if current is not None and current.began is not None and now - current.began > HUNG_LIMIT \
                and current.op not in ("warm", "tidy") and self.killed_hung is not current:
            self.killed_hung = current
            proc = self.office.proc
            if proc is not None:
                try:
                    proc.kill()
                except OSError:
                    pass
        if waiting and now - self.last_beat >= HEARTBEAT * 0.9:
            self.last_beat = now
            for job, state, secs in waiting:
                if job.conn in self.clients:
                    send(job.conn, {"id": job.id, "wait": state, "for": round(secs, 1)})
        return bool(waiting) or current is not None

    def idle(self):
        with self.cond:
            return self.current is None and not self.jobs

    def timeout(self):
        # How long the main thread may sleep: for ever at rest.
        busy = not self.idle()
        limits = []
        if busy:
            limits.append(HEARTBEAT)
        if self.office.shown or (not self.clients and self.end_checked is False):
            limits.append(1.0)   # a shown copy's window may close
        if not self.had_client:
            limits.append(max(0.0, FIRST_CLIENT_LIMIT - (time.monotonic() - self.started)) + 0.05)
        return min(limits) if limits else None

    def may_end(self):
        if self.clients:
            self.end_checked = None
            return False
        if not self.had_client and time.monotonic() - self.started < FIRST_CLIENT_LIMIT:
            return False
        if not self.idle():
            return False
        if self.end_checked is None or (not self.end_checked and time.monotonic() - self.last_endcheck >= 1.0):
            # Asked again each second while a window of ours keeps the server.
            self.end_checked = False
            self.last_endcheck = time.monotonic()
            self.put(Job("endcheck"))
            return False
        return self.end_checked

    def run(self):
        while not self.may_end():
            socks = [self.listener, self.wake_r] + list(self.clients)
            ready, _, _ = select.select(socks, [], [], self.timeout())
            for s in ready:
                if s is self.wake_r:
                    try:
                        os.read(self.wake_r, 4096)
                    except OSError:
                        pass
                    continue
                if s is self.listener:
                    try:
                        conn, _ = self.listener.accept()
                    except OSError:
                        continue
                    conn.setblocking(True)
                    self.clients[conn] = b""
                    self.had_client = True
                    self.end_checked = None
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
                    if not self.clients:
                        self.end_checked = None
                    continue
                pending = self.clients[s] + chunk
                while b"\n" in pending and s in self.clients:
                    line, pending = pending.split(b"\n", 1)
                    self.clients[s] = pending
                    self.serve(s, line)
                if s in self.clients:
                    self.clients[s] = pending
            self.beat()
            now = time.monotonic()
            if self.office.shown and now - self.last_tidy >= 1.0 and self.idle():
                self.last_tidy = now
                self.put(Job("tidy"))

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

    def stop_office(self):
        # The normal end: the office thread is idle (may_end waited for it).
        job = Job("stop")
        job.done = threading.Event()
        self.put(job)
        job.done.wait(30)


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
    if len(sys.argv) not in (4, 5):
        sys.stderr.write("usage: officeserver.py SOFFICE SOCKET VISIBLE [PROFILE-FOLDER]\n")
        return 2
    soffice, path, visible = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
    root = sys.argv[4] if len(sys.argv) == 5 else None
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGHUP, on_term)
    profile = None
    office = None
    server = None
    code = 0
    try:
        listener = listen(path)
        if not load_uno():
            refuse(listener, path, "python3-uno がありません (%s)。" % UNO_ERROR)
            return 1
        profile = make_profile(root)
        pipe = "lumora_office_%d_%s" % (os.getpid(), os.path.basename(profile).replace("-", "_"))
        office = Office(soffice, profile, pipe, visible)
        server = Server(office, listener, path)
        server.run()
        server.close_listener()
        server.stop_office()
    except Terminate:
        if server is not None:
            server.close_listener()
        if office is not None:
            office.end_now()
    finally:
        if profile is not None:
            shutil.rmtree(profile, ignore_errors=True)
    return code


if __name__ == "__main__":
    code = main()
    # The office thread may still be inside the office bridge: no waiting for it at the exit.
    sys.stdout.flush()
    os._exit(code)
