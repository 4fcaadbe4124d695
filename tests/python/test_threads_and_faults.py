"""The package under a host's threads, signals and write faults: a reader or writer closed by
one thread while another reads or puts, one member read by two threads, a full file system,
a closed pipe, Ctrl-C during a job. The interpreter never crashes, every failure is a
vesk.Error with the system's number where the system refused, and nothing is left behind."""

import errno
import os
import resource
import signal
import sys
import threading
import time

import pytest

import vesk

ROUNDS = 20


def record(n):
    return b"record %d of the thread test" % n


def make_container(tmp_path, count, name="in.vsk"):
    (tmp_path / "in.txt").write_bytes(b"".join(record(n) + b"\n" for n in range(count)))
    vesk.compress(tmp_path / "in.txt", tmp_path / name, show="none", maxrecords=100)
    return tmp_path / name


def leftovers(folder, keep=()):
    return sorted(p.name for p in folder.iterdir() if p.name not in keep)


def test_close_while_another_thread_reads_ends_its_reading_cleanly(tmp_path):
    path = make_container(tmp_path, 100000)
    for _ in range(ROUNDS):
        archive = vesk.open(path, show="none")
        member = next(iter(archive))
        got = []
        outcome = []

        def read():
            try:
                for r in member.records():
                    got.append(r)
                outcome.append("ended")
            except vesk.Error as e:
                outcome.append(e)

        reading = threading.Thread(target=read)
        reading.start()
        while len(got) < 50 and reading.is_alive():
            time.sleep(0.001)
        archive.close()
        reading.join()
        assert got == [record(n) for n in range(len(got))]
        if len(got) < 100000:
            # Cut short by the close: an error, never a silent end of the member.
            assert isinstance(outcome[0], vesk.Error), outcome


def test_close_while_another_thread_puts_keeps_what_was_put(tmp_path):
    for _ in range(ROUNDS):
        path = tmp_path / "out.vsk"
        writer = vesk.create(path, show="none")
        writer.member("member")
        put = [0]
        refused = []

        def put_records():
            try:
                while True:
                    writer.put_many([record(n) for n in range(put[0], put[0] + 10)])
                    put[0] += 10
            except vesk.Error as e:
                refused.append(e)

        putting = threading.Thread(target=put_records)
        putting.start()
        while put[0] < 50:
            time.sleep(0.001)
        writer.close()
        putting.join()
        assert refused
        with vesk.open(path, show="none") as archive:
            records = [list(m.records()) for m in archive]
        assert len(records) == 1 and records[0] == [record(n) for n in range(len(records[0]))]
        assert 50 <= len(records[0]) <= put[0] + 10
        path.unlink()


def test_two_threads_reading_one_member_share_its_records(tmp_path):
    count = 60000
    path = make_container(tmp_path, count)
    for _ in range(3):
        with vesk.open(path, show="none") as archive:
            member = next(iter(archive))
            parts = [[], []]
            threads = [threading.Thread(target=lambda part=part: part.extend(member.records())) for part in parts]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        # Every record exactly once, none changed; each thread's share in order.
        assert sorted(parts[0] + parts[1]) == sorted(record(n) for n in range(count))
        for part in parts:
            numbers = [int(r.split()[1]) for r in part]
            assert numbers == sorted(numbers)


class FileSizeLimit:
    """Writes of this process beyond `size` bytes of a file fail with EFBIG (SIGXFSZ ignored)."""

    def __init__(self, size):
        self.size = size

    def __enter__(self):
        self.previous = resource.getrlimit(resource.RLIMIT_FSIZE)
        self.handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (self.size, self.previous[1]))
        return self

    def __exit__(self, *exc):
        resource.setrlimit(resource.RLIMIT_FSIZE, self.previous)
        signal.signal(signal.SIGXFSZ, self.handler)


@pytest.mark.parametrize("count", [3000, 100000], ids=["full-at-close", "full-while-writing"])
def test_a_writer_on_a_full_file_system(tmp_path, monkeypatch, count):
    folder = tmp_path / "out"
    folder.mkdir()
    records = [record(n) for n in range(count)]
    # Closed, whether the records went out or not: the system's error.
    with FileSizeLimit(2000):
        writer = vesk.create(folder / "out.vsk", show="none", mode="cx8")
        with pytest.raises(vesk.Error) as caught:
            try:
                writer.put_many(records)
            finally:
                writer.close()
    assert caught.value.system_error and caught.value.number == errno.EFBIG, caught.value
    assert leftovers(folder) == []
    # A with block: the error leaves it, and the file is given up.
    with FileSizeLimit(2000):
        with pytest.raises(vesk.Error) as caught:
            with vesk.create(folder / "out.vsk", show="none", mode="cx8") as writer:
                writer.put_many(records)
    assert caught.value.number == errno.EFBIG
    assert leftovers(folder) == []
    # Dropped without a close: given up with a warning, the failure reported as vesk.Error
    # the way a destructor can, and the interpreter goes on.
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    with FileSizeLimit(2000):
        writer = vesk.create(folder / "out.vsk", show="none", mode="cx8")
        try:
            writer.put_many(records)
        except vesk.Error:
            pass
        with pytest.warns(ResourceWarning):
            del writer
    assert [type(u.exc_value) for u in unraisable] == [vesk.Error]
    assert unraisable[0].exc_value.number == errno.EFBIG
    assert leftovers(folder) == []


def test_write_errors_raise_the_systems_error(tmp_path):
    path = make_container(tmp_path, 30000)
    cases = [
        (lambda: vesk.decompress(path, "/dev/full", show="none"), errno.ENOSPC),
        (lambda: vesk.compress(tmp_path / "in.txt", "/dev/full", show="none"), errno.ENOSPC),
    ]
    for call, number in cases:
        with pytest.raises(vesk.Error) as caught:
            call()
        assert caught.value.system_error and caught.value.number == number, caught.value

    # A pipe whose reader goes early (the interpreter ignores SIGPIPE).
    fifo = tmp_path / "out.fifo"
    os.mkfifo(fifo)
    done = threading.Event()

    def read_a_little():
        fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        got = b""
        while len(got) < 100 and not done.is_set():
            try:
                got += os.read(fd, 100)
            except BlockingIOError:
                pass
            time.sleep(0.001)
        os.close(fd)

    reader = threading.Thread(target=read_a_little)
    reader.start()
    try:
        with pytest.raises(vesk.Error) as caught:
            vesk.decompress(path, fifo, show="none")
    finally:
        done.set()
        reader.join()
    assert caught.value.system_error and caught.value.number == errno.EPIPE, caught.value


def feed(fifo, data, sent, stop, signal_at):
    """Writes data into the FIFO: the first signal_at bytes at once, then SIGINT to this
    process, then the rest slowly, until the reader goes (or stop is set)."""
    fd = -1
    while fd < 0 and not stop.is_set():
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO:
                raise
            time.sleep(0.005)
    if fd < 0:
        return
    os.set_blocking(fd, True)
    try:
        view = memoryview(data)
        at = 0
        while at < len(view) and not stop.is_set():
            piece = 65536 if at < signal_at else 4096
            at += os.write(fd, view[at:at + piece])
            if at >= signal_at and not sent.is_set():
                sent.set()
                os.kill(os.getpid(), signal.SIGINT)
            elif sent.is_set():
                time.sleep(0.01)
    except BrokenPipeError:
        pass
    finally:
        os.close(fd)


@pytest.mark.parametrize("job", ["compress", "decompress"])
def test_ctrl_c_ends_a_job_and_leaves_nothing_behind(tmp_path, job):
    # The job reads from a FIFO: a first part at once, then Ctrl-C, then the rest so slowly
    # (400 kB/s) that a job that went on would take seconds to its end.
    text = b"".join(b"%d %s\n" % (n, os.urandom(24).hex().encode()) for n in range(40000))
    if job == "compress":
        data = text
        out = tmp_path / "out.vsk"
    else:
        (tmp_path / "big.txt").write_bytes(text * 3)
        vesk.compress(tmp_path / "big.txt", tmp_path / "big.vsk", show="none", mode="cx8")
        data = (tmp_path / "big.vsk").read_bytes()
        out = tmp_path / "out.txt"
    fifo = tmp_path / "in.fifo"
    os.mkfifo(fifo)
    before = set(leftovers(tmp_path))
    sent, stop = threading.Event(), threading.Event()
    feeder = threading.Thread(target=feed, args=(fifo, data, sent, stop, len(data) // 8))
    feeder.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            if job == "compress":
                vesk.compress(fifo, out, show="none")
            else:
                vesk.decompress(fifo, out, show="none")
    finally:
        stop.set()
        feeder.join()
    assert sent.is_set()
    assert not out.exists()
    assert set(leftovers(tmp_path)) == before, "a temporary file was left"
