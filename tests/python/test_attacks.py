"""The attacker's containers of tests/crypto/attack_cases.hpp through the Python module: jobs
into a file, appended to a file and into a member selection (threads=1 and 2), vesk.open
reading every record or passing every member over, and vesk.dask.read_records; with a password
alone and with cryptmode=aes. Each ends as the program does and releases no more than the case
allows."""

import os
import subprocess

import pytest

import vesk

PASSWORD = "Victim-pw7"


@pytest.fixture(scope="module")
def cases(tmp_path_factory):
    """The cases' containers and what they may release, made by the program attack_cases."""
    tool = os.environ.get("VESK_ATTACK_CASES", "")
    if not tool:
        pytest.skip("VESK_ATTACK_CASES names no attack_cases program")
    folder = tmp_path_factory.mktemp("attack")
    subprocess.run([tool, os.path.join(os.environ["VESK_BIN_DIR"], "vesk4"), str(folder)], check=True)
    table = []
    with open(folder / "cases.tsv", encoding="ascii") as f:
        for line in f:
            name, selection, selected, password, aes, skipped_password, skipped_aes, warns, text = \
                line.rstrip("\n").split("\t")
            for crypt, status, skipped in (("", password, skipped_password), ("aes", aes, skipped_aes)):
                table.append({
                    "name": name, "container": folder / f"{name}.vsk", "selection": selection,
                    "selected": [s for s in selected.split(",") if s], "crypt": crypt,
                    "status": int(status), "skipped": int(skipped),
                    "released": (folder / f"{name}.{crypt or 'password'}.out").read_bytes(),
                })
    return table


def keywords(case, **more):
    k = {"show": "error", "password": PASSWORD, **more}
    if case["crypt"]:
        k["cryptmode"] = case["crypt"]
    return k


def outcome(call):
    """0 when the call succeeds, else the number of the vesk.Error it raises."""
    try:
        call()
    except vesk.Error as e:
        return e.number
    return 0


def test_jobs_write_only_what_the_case_allows(cases, tmp_path):
    run = 0
    for case in cases:
        for threads in (1, 2):
            where = f"{case['name']} {case['crypt'] or 'password alone'} threads={threads}"
            k = keywords(case, threads=threads)
            run += 1
            out = tmp_path / f"out{run}"
            assert outcome(lambda: vesk.decompress(case["container"], out, **k)) == case["status"], where
            if case["status"] == 0:
                assert out.read_bytes() == case["released"], where
            else:
                assert not out.exists(), where
            appended = tmp_path / f"appended{run}"
            appended.write_bytes(b"before\n")
            assert outcome(lambda: vesk.decompress(case["container"], appended, append=True, **k)) == \
                case["status"], where
            assert appended.read_bytes() == b"before\n" + case["released"], where
            folder = tmp_path / f"selection{run}"
            folder.mkdir()
            (folder / "in1.dat").write_bytes(b"old\n")
            assert outcome(lambda: vesk.decompress(case["container"], case["selection"], opath=folder, **k)) == \
                case["status"], where
            if case["status"] == 0:
                assert b"".join((folder / n).read_bytes() for n in case["selected"]) == case["released"], where
            else:
                assert sorted(os.listdir(folder)) == ["in1.dat"], where
                assert (folder / "in1.dat").read_bytes() == b"old\n", where


def test_readers_hand_out_only_what_the_case_allows(cases):
    import vesk.dask

    for case in cases:
        where = f"{case['name']} {case['crypt'] or 'password alone'}"
        k = keywords(case)
        got = []

        def read_all():
            with vesk.open(case["container"], **k) as archive:
                for member in archive:
                    got.extend(member.records())

        assert outcome(read_all) == case["status"], where
        assert b"".join(r + b"\n" for r in got) == case["released"], where

        def pass_over():
            with vesk.open(case["container"], **k) as archive:
                for _ in archive:
                    pass

        assert outcome(pass_over) == case["skipped"], where

        # Dask: the members are counted first (every member passed over), then each read.
        records = []

        def bag():
            records.extend(vesk.dask.read_records([case["container"]], **k).compute(scheduler="synchronous"))

        expected = case["skipped"] or case["status"]
        assert outcome(bag) == expected, where
        if expected == 0:
            assert b"".join(r + b"\n" for r in records) == case["released"], where
