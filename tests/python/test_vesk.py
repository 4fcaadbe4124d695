"""The vesk package: containers of the program read record for record, containers it writes
read by the program, failures as vesk.Error with the program's number, the GIL released."""

import os
import threading
import time

import pytest

import vesk


def write(path, text):
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def test_reads_what_the_program_wrote(tmp_path, vesk4):
    write(tmp_path / "a.txt", "alpha\nbeta\n\ngamma\n")
    cards = "".join(f"{n:05d}".ljust(80) for n in range(250))
    write(tmp_path / "cards.dat", cards)
    vesk4("compress,show=error,veskin=a.txt,veskfile=ab.vsk,nopath")
    vesk4("compress,show=error,veskin=cards.dat,inrecformat=fix,inrecsize=80,mode=cx8,veskfile=ab.vsk,nopath,add")
    with vesk.open(tmp_path / "ab.vsk") as archive:
        members = [(m.name, list(m.records()), m.attributes) for m in archive]
    assert [m[0] for m in members] == ["a.txt", "cards.dat"]
    assert members[0][1] == [b"alpha", b"beta", b"", b"gamma"]
    assert members[1][1] == [cards[n * 80:(n + 1) * 80].encode() for n in range(250)]
    assert isinstance(members[0][2], bytes)


def test_writes_what_the_program_reads(tmp_path, vesk4):
    result = None
    write(tmp_path / "in.txt", "".join(f"line {n}\n" for n in range(1000)))
    result = vesk.compress([tmp_path / "in.txt"], tmp_path / "in.vsk", mode="adc", show="error", password="pw")
    assert result.status == 0 and result.records == 1000
    assert 0 < result.compressed_bytes <= os.path.getsize(tmp_path / "in.vsk")
    vesk4("decompress,show=error,veskfile=in.vsk,veskout=back.txt,password=pw")
    assert (tmp_path / "back.txt").read_text() == (tmp_path / "in.txt").read_text()

    with vesk.create(tmp_path / "w.vsk", mode="cx8", show="error") as writer:
        writer.member("first")
        writer.put_many([b"one", b"two"])
        writer.member("second")
        writer.put(b"three")
    vesk4("decompress,show=error,veskfile=w.vsk,veskout=w.txt")
    assert (tmp_path / "w.txt").read_text() == "one\ntwo\nthree\n"
    back = vesk.decompress(tmp_path / "w.vsk", tmp_path / "w2.txt", show="error")
    assert back.records == 3 and (tmp_path / "w2.txt").read_text() == "one\ntwo\nthree\n"


def test_the_same_bytes_as_the_program(tmp_path, vesk4):
    # Without the file information (the input's times) and with methods whose containers do
    # not carry their time of compression (adc and ndc do), every run gives the same bytes.
    write(tmp_path / "in.txt", "".join(f"{n * 7919 % 1000} of the day\n" for n in range(3000)))
    for keywords in ({"mode": "cx8", "nofinfo": True}, {"mode": "cx7", "nofinfo": True},
                     {"mode": "vr8", "maxrecords": 40, "nofinfo": True}):
        text = vesk.keyword_string(keywords)
        vesk4(f"compress,show=error,veskin=in.txt,veskfile=cli.vsk,nopath,{text}")
        vesk.compress(str(tmp_path / "in.txt"), tmp_path / "lib.vsk", show="error", nopath=True, **keywords)
        assert (tmp_path / "lib.vsk").read_bytes() == (tmp_path / "cli.vsk").read_bytes(), keywords


def test_failures_raise_error_with_the_programs_number(tmp_path, vesk4):
    write(tmp_path / "in.txt", "secret\n")
    vesk4("compress,show=none,veskin=in.txt,veskfile=in.vsk,cryptmode=aes,password=right")
    cases = [
        (lambda: vesk.decompress(tmp_path / "in.vsk", tmp_path / "out.txt", password="wrong", show="none"), 29),
        (lambda: list(m.records() for m in vesk.open(tmp_path / "in.vsk", password="wrong", show="none")), 29),
        (lambda: vesk.compress(tmp_path / "in.txt", tmp_path / "x.vsk", nosuchkeyword=1, show="none"), 81),
        (lambda: vesk.decompress(tmp_path / "missing.vsk", tmp_path / "out.txt", show="none"), 31),
        (lambda: vesk.open(tmp_path / "in.vsk", mode="nosuchmode", show="none"), None),
    ]
    for call, number in cases:
        with pytest.raises(vesk.Error) as caught:
            call()
            # A reader's failure may show only once its records are read.
            raise AssertionError("no error")
        if number is not None:
            assert caught.value.number == number
        assert caught.value.text
        assert vesk4(f"decompress,show=none,veskfile=in.vsk,veskout=out.txt,password=wrong", expect=None) == 29
    assert not (tmp_path / "out.txt").exists()

    # A damaged container: an error, never records that were not there.
    data = bytearray((tmp_path / "in.vsk").read_bytes())
    data[len(data) // 2] ^= 0x20
    (tmp_path / "bad.vsk").write_bytes(bytes(data))
    with pytest.raises(vesk.Error):
        with vesk.open(tmp_path / "bad.vsk", password="right", show="none") as archive:
            for member in archive:
                list(member.records())


def test_the_gil_is_released_while_coding(tmp_path):
    # A Python thread counts on while a job codes; were the GIL held, it would stand still
    # from the call to its return.
    write(tmp_path / "big.txt", "".join(f"{n} {n * n} {n % 97}\n" for n in range(300000)))
    box = [0]
    done = threading.Event()

    def count():
        while not done.is_set():
            box[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    time.sleep(0.05)
    before = box[0]
    vesk.compress(tmp_path / "big.txt", tmp_path / "big.vsk", show="none")
    during = box[0] - before
    done.set()
    counter.join()
    assert during > 1000
