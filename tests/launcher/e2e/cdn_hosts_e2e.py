#!/usr/bin/python3
"""End-to-end tests of several CDN hosts: the launcher server names a primary
and a mirror; a host that is dead, silent, stopped, refusing or stale costs a
request once, the other carries the download, and every byte is still checked.
The mirror is nginx under another path (or port); the hosts that misbehave are
made here: a closed port, a listener that never answers, a relay to nginx that
the test stops half-way. Every case runs twice: on CDNs as the packer leaves
them, and on CDNs published without the content index (and its statement),
the packer's older layout, where a host behaves the same."""
import os
import random
import shutil
import socket
import threading
import time
import unittest
import urllib.parse

import launcher_e2e as e2e
from launcher_e2e import ls, tqpack

SWITCH = "更换CDN\t"
LIST_USED = "使用CDN资源列表\t"
NO_INDEX = "没有资源索引\t"
# A request's stall window while another host could serve it.
STALL_WINDOW = 10.0


def closed_port():
    """A port on 127.0.0.1 where nothing listens: connections are refused."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def on_port(url, port):
    """url with its port replaced."""
    parts = urllib.parse.urlsplit(url)
    return parts._replace(netloc="127.0.0.1:%d" % port).geturl()


def nginx_port():
    return urllib.parse.urlsplit(ls.nginx_base_url()).port


def copy_cdn(case, to_case):
    """Copies C:\\cdn\\<case> to C:\\cdn\\<to_case>; gives to_case's list URL."""
    source = os.path.join(ls.DRIVE_C, "cdn", *case.split("/"))
    target = os.path.join(ls.DRIVE_C, "cdn", *to_case.split("/"))
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)
    return ls.nginx_base_url() + to_case + "/conf/list.txt"


def host_root(list_url):
    """Where a host's copy of the CDN lies: its packages are two folders up from its list."""
    return list_url.rsplit("/", 2)[0] + "/"


def lists_used(launcher):
    """The list URLs the trace says the run's list came from (without their time stamp)."""
    return [line.split(LIST_USED, 1)[1].split("?")[0] for line in launcher.lines if LIST_USED in line]


def update_seconds(launcher, since="launcher: state 5"):
    """From a step of the update (by default the list's request) to its end."""
    return launcher.time_of("launcher: state 17") - launcher.time_of(since)


def timed_trace(launcher):
    """The trace with each line's seconds since the first, for a failure's message."""
    return "\n".join("%8.3f %s" % (t - launcher.times[0], line) for line, t in zip(launcher.lines, launcher.times))


def switches(launcher):
    """The trace's host switches: (URL asked, reason, code) of each."""
    out = []
    for line in launcher.lines:
        if SWITCH in line:
            fields = line.split(SWITCH, 1)[1].split("\t")
            out.append((fields[0], fields[-2], fields[-1]))
    return out


class LocalHost:
    """A host on a free port of 127.0.0.1 that hands every connection it
    takes to connected() on a thread of its own."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return  # closed
            self.connected(conn)


class SilentHost(LocalHost):
    """Takes connections and reads what comes, but never answers."""

    def __init__(self):
        self.accepted = []
        super().__init__()

    def connected(self, conn):
        self.accepted.append(conn)

    def close(self):
        self.listener.close()
        for conn in self.accepted:
            conn.close()


class StoppableRelay(LocalHost):
    """A host in front of nginx that the test can stop: it relays connections
    to nginx's port and counts the bytes it passed to the launcher; once
    stopped, it cuts every connection and refuses new ones."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.relayed = 0
        self.lock = threading.Lock()
        self.sockets = []
        super().__init__()

    def connected(self, client):
        upstream = socket.create_connection(("127.0.0.1", self.target_port))
        with self.lock:
            self.sockets += [client, upstream]
        threading.Thread(target=self._pipe, args=(client, upstream, False), daemon=True).start()
        threading.Thread(target=self._pipe, args=(upstream, client, True), daemon=True).start()

    def _pipe(self, source, target, count):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                target.sendall(data)
                if count:
                    with self.lock:
                        self.relayed += len(data)
        except OSError:
            pass
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def stop(self):
        self.listener.close()
        with self.lock:
            for s in self.sockets:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()


class SeveralHosts:
    """The cases, on CDNs that carry the content index (content_index) or not."""
    content_index = True

    def pack(self, cdn_case, game_dir, **options):
        """ls.pack into C:\\cdn\\<cdn_case>, then, for CDNs without the content
        index, the index and its statement removed; gives the list's URL."""
        url = ls.pack(cdn_case, game_dir, **options)
        index = os.path.join(ls.DRIVE_C, "cdn", *cdn_case.split("/"), "conf", "list.txt" + tqpack.INDEX_SUFFIX)
        if not self.content_index:
            for path in (index, index + tqpack.STATEMENT_SUFFIX):
                if os.path.exists(path):
                    os.remove(path)
        self.assertEqual(self.content_index, os.path.exists(index))
        return url

    def release(self, case, files=None, seed=1, cdn="", folders=3):
        """Packs a game of random files into C:\\cdn\\<cdn>hosts\\<case>; gives
        (its list URL, the game's files)."""
        rnd = random.Random(seed)
        files = files or {"data\\f%02d.bin" % i: rnd.randbytes(300000 + i) for i in range(12)}
        game_dir = e2e.make_game(os.path.join("hosts", case), files)
        url = self.pack(cdn + "hosts/" + case, game_dir, folders=folders, extra=["--no-chunks"])
        return url, e2e.tree(game_dir)

    def assert_list_and_index(self, launcher, list_from):
        """The trace names list_from as the host whose list was used, and the
        content index as missing (404, asked once) exactly where the CDN has none."""
        self.assertEqual([list_from], lists_used(launcher), launcher.lines)
        missing = [line.split(NO_INDEX, 1)[1] for line in launcher.lines if NO_INDEX in line]
        self.assertEqual([] if self.content_index else ["404"], missing, launcher.lines)

    def install(self, case, urls, files, env=e2e.FAST, list_from=None):
        """Runs the launcher against the hosts urls (the primary last, as the
        server answers) to the game's start; checks the install byte for byte,
        and that the list came from list_from (the primary unless named)."""
        ls.set_server("ok", urls)
        root = ls.set_game_root("hosts-" + case)
        started = time.time()
        launcher = e2e.run_to_game(self, root + "record.txt", env=env)
        self.seconds = time.time() - started
        self.assertEqual(files, e2e.tree(ls.unix_path(root + "game")))
        self.assertEqual(set(files), set(e2e.version_entries(root)))
        self.assertIsNone(launcher.wait_for("launcher: message box:", 0), launcher.lines)  # no box on the way
        self.assert_list_and_index(launcher, list_from or urls[-1])
        return launcher

    def against_the_mirror_alone(self, case, primary_port):
        """Installs case's release from its mirror alone, then from the mirror
        and a primary on the port primary_port, both with the product's 5 s
        pause between attempts (a pause the mirror should have spared shows).
        Gives the second launcher and the seconds each took from the list's
        request to the update's end (the launch around it varies more)."""
        url, files = self.release(case)
        mirror = copy_cdn("hosts/" + case, "mirror/hosts/" + case)
        alone = update_seconds(self.install(case + "-alone", [mirror], files, env={}))
        launcher = self.install(case, [mirror, on_port(url, primary_port)], files, env={}, list_from=mirror)
        return launcher, alone, update_seconds(launcher)

    def test_one_entry_is_one_host_as_before(self):
        url, files = self.release("single")
        launcher = self.install("single", [url], files)
        self.assertEqual([], switches(launcher))
        self.assertIsNone(launcher.wait_for("CDN镜像", 0))
        print("\none host: %.1f s to the game" % self.seconds)

    def test_a_primary_that_refuses_connections(self):
        closed = closed_port()
        launcher, alone, both = self.against_the_mirror_alone("refused", closed)
        moved = switches(launcher)
        # Once for the list; at most once more per worker that had picked the
        # primary before it was set aside.
        self.assertTrue(moved, launcher.lines)
        self.assertLessEqual(len(moved), 3, moved)
        self.assertTrue(all(reason == "no connection" and ":%d/" % closed in asked for asked, reason, _ in moved),
                        moved)
        self.assertLessEqual(both, alone + 2, timed_trace(launcher))
        print("\nrefusing primary: %.1f s from the list to the end; from the mirror alone %.1f s" % (both, alone))

    def test_a_primary_that_never_answers_costs_one_time_out(self):
        silent = SilentHost()
        try:
            launcher, alone, both = self.against_the_mirror_alone("silent", silent.port)
        finally:
            silent.close()
        moved = switches(launcher)
        self.assertTrue(moved, launcher.lines)
        self.assertTrue(all(reason == "timed out" and ":%d/" % silent.port in asked for asked, reason, _ in moved),
                        moved)
        # Set aside after its first silence: later requests never go there.
        self.assertLessEqual(len(silent.accepted), 3)
        self.assertLess(self.seconds, 60)
        # One stall window in the whole run, whatever the list, the index and the packages meet.
        self.assertLess(both, alone + STALL_WINDOW + 3, timed_trace(launcher))
        print("\nsilent primary: %.1f s from the list to the end (the mirror alone %.1f s), %d connections to it"
              % (both, alone, len(silent.accepted)))

    def test_a_primary_stopped_half_way(self):
        # Each request at 2 MiB/s after its first 2 MiB (nginx lets a second's
        # worth go at once), in packages of about 4 MB: the relay is stopped in
        # the middle of its ranges.
        rnd = random.Random(3)
        url, files = self.release("stopped", cdn="rate2/",
                                  files={"data\\f%02d.bin" % i: rnd.randbytes(500000) for i in range(24)})
        mirror = copy_cdn("rate2/hosts/stopped", "rate2/mirror/hosts/stopped")
        content = sum(e2e.list_sizes("rate2/hosts/stopped").values())
        relay = StoppableRelay(nginx_port())
        primary = on_port(url, relay.port)
        mark = e2e.access_log_mark()
        ls.set_server("ok", [mirror, primary])
        root = ls.set_game_root("hosts-stopped")
        launcher = ls.Launcher(env=dict(e2e.FAST, DREL_STUB_RECORD=root + "record.txt"))
        try:
            deadline = time.time() + 120
            while relay.relayed < content // 4 and time.time() < deadline:
                time.sleep(0.05)
            relay.stop()
            self.assertIsNotNone(ls.read_record(ls.unix_path(root + "record.txt"), 180), launcher.lines)
            self.assertEqual(0, launcher.wait_exit(30))
        finally:
            launcher.kill()
            relay.stop()
        self.assertEqual(files, e2e.tree(ls.unix_path(root + "game")))
        self.assertTrue(switches(launcher), launcher.lines)
        self.assert_list_and_index(launcher, primary)
        served = e2e.package_bytes_served(mark)
        # The mirror is asked only for what the stopped host had not delivered whole.
        self.assertLessEqual(served, content * 1.1, (served, content))
        print("\nstopped primary: %d package bytes served for %d (%.3f x)" % (served, content, served / content))

    def test_a_slow_primary_hands_its_ranges_to_a_fast_mirror(self):
        # The primary serves each request at 1 MiB/s (after a second's worth at
        # once), the mirror at 10 MiB/s, a CDN edge's pace. The same install
        # from the mirror alone runs first, in this test, for the figure beside it.
        rnd = random.Random(5)
        url, files = self.release("paced", cdn="rate1/",
                                  files={"data\\f%02d.bin" % i: rnd.randbytes(1000000) for i in range(48)})
        mirror = copy_cdn("rate1/hosts/paced", "rate10/mirror/hosts/paced")
        alone = update_seconds(self.install("paced-alone", [mirror], files), since="launcher: state 9")
        launcher = self.install("paced", [mirror, url], files)
        both = update_seconds(launcher, since="launcher: state 9")
        moved = switches(launcher)
        # Only ranges move for being slow, and only off the slow host; nothing failed.
        self.assertTrue(any(reason == "slow" for _, reason, _ in moved), launcher.lines)
        self.assertTrue(all(reason == "slow" and asked.startswith(host_root(url)) for asked, reason, _ in moved),
                        moved)
        print("\nslow primary, fast mirror: the batch took %.2f s; from the fast mirror alone %.2f s (%.2f x)"
              % (both, alone, both / alone))

    def misbehaving_host_in_either_place(self, case, good, bad, files):
        """Installs from the hosts good and bad (list URLs), bad first as the
        mirror, then as the primary: either way it is asked for packages, and
        every switch is off it. Gives the switches of both runs."""
        out = []
        for role, urls in (("mirror", [bad, good]), ("primary", [good, bad])):
            with self.subTest(role):
                launcher = self.install(case + "-" + role, urls, files)
                moved = switches(launcher)
                self.assertTrue(moved, launcher.lines)
                self.assertTrue(all(asked.startswith(host_root(bad)) for asked, _, _ in moved), moved)
                out += moved
        return out

    def test_a_host_that_refuses_its_packages(self):
        url, files = self.release("refusing")
        forbidden = copy_cdn("hosts/refusing", "forbidden/hosts/refusing")  # nginx answers 403 there
        moved = self.misbehaving_host_in_either_place("refusing", url, forbidden, files)
        self.assertTrue(all(reason == "server answer" and code == "403" for _, reason, code in moved), moved)

    def test_a_stale_host_is_set_aside_and_nothing_wrong_is_named(self):
        # The stale host holds the same list (and index), but packages of an
        # older release whose members are valid gzip of other bytes of the same sizes.
        url, files = self.release("stale", seed=1)
        self.release("stale-old", seed=2)
        self.assertEqual(e2e.list_sizes("hosts/stale"), e2e.list_sizes("hosts/stale-old"))
        stale = copy_cdn("hosts/stale-old", "stale/hosts/stale")
        shutil.copytree(os.path.join(ls.DRIVE_C, "cdn", "hosts", "stale", "conf"),
                        os.path.join(ls.DRIVE_C, "cdn", "stale", "hosts", "stale", "conf"), dirs_exist_ok=True)
        moved = self.misbehaving_host_in_either_place("stale", url, stale, files)
        self.assertTrue(all(reason == "content check failed" for _, reason, _ in moved), moved)

    def test_a_mirror_of_another_release_without_keys(self):
        url, files = self.release("other")
        other_url, _ = self.release("other-release", files={"data\\x.bin": random.Random(7).randbytes(900000)})
        launcher = self.install("other", [other_url, url], files)
        moved = switches(launcher)
        self.assertTrue(moved, launcher.lines)
        self.assertTrue(all(asked.startswith(host_root(other_url)) for asked, _, _ in moved), moved)

    def test_with_keys_a_mirrors_older_list_is_refused(self):
        """A signed list from a mirror is checked as the primary's: after the
        newer release was installed, a mirror holding an older signed release
        (the primary refusing connections, so the list comes from the mirror)
        is refused with the box, and nothing is changed."""
        try:
            os.remove(os.path.join(ls.data_folder(), "list_serials.txt"))
        except FileNotFoundError:
            pass
        rnd = random.Random(11)
        older = {"data\\fleet.bin": rnd.randbytes(20000)}
        newer = dict(older, **{"data\\only-new.bin": rnd.randbytes(3000)})
        old_url = self.pack("hosts/signed-old", e2e.make_game("hosts-signed-old", older),
                            extra=e2e.SIGN + ["--serial", "1000"])
        new_url = self.pack("hosts/signed-new", e2e.make_game("hosts-signed-new", newer),
                            extra=e2e.SIGN + ["--serial", "2000"])
        root = ls.set_game_root("hosts-signed")
        ls.set_server("ok", [old_url, new_url])
        launcher = ls.Launcher(env=dict(e2e.FAST, DREL_STUB_RECORD=root + "first.txt"), exe=ls.SIGNED_LAUNCHER)
        try:
            self.assertIsNotNone(ls.read_record(ls.unix_path(root + "first.txt"), 180), launcher.lines)
            self.assertEqual(0, launcher.wait_exit(30))
        finally:
            launcher.kill()
        self.assert_list_and_index(launcher, new_url)

        before = e2e.tree(ls.unix_path(root))
        ls.set_server("ok", [old_url, on_port(new_url, closed_port())])
        launcher = ls.Launcher(env=dict(e2e.FAST, DREL_STUB_RECORD=root + "second.txt"), exe=ls.SIGNED_LAUNCHER)
        try:
            self.assertTrue(ls.answer_box(launcher, "资源列表校验失败，请重试!", 2), launcher.lines)  # "退出"
            self.assertEqual(0, launcher.wait_exit(30))
        finally:
            launcher.kill()
        self.assertTrue(any(reason == "no connection" for _, reason, _ in switches(launcher)), launcher.lines)
        self.assertIsNotNone(launcher.wait_for("serial below one accepted before", 1), launcher.lines)
        self.assertEqual([], lists_used(launcher))  # the refused list is not used
        self.assertEqual(before, e2e.tree(ls.unix_path(root)))  # nothing deleted, nothing written


class SeveralHostsWithTheContentIndex(SeveralHosts, unittest.TestCase):
    content_index = True


class SeveralHostsWithoutTheContentIndex(SeveralHosts, unittest.TestCase):
    content_index = False


if __name__ == "__main__":
    unittest.main(verbosity=2)
