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
                    "status": int(status), "skipped": int(skipped), "warns": warns == "1" and not crypt,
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


class Findings(list):
    """What differs from the cases, every case run before the test fails."""

    def expect(self, condition, where, what):
        if not condition:
            self.append(f"{where}: {what}")

    def check(self):
        assert not self, "\n".join(self)


def test_jobs_write_only_what_the_case_allows(cases, tmp_path):
    found = Findings()
    run = 0
    for case in cases:
        for threads in (1, 2):
            where = f"{case['name']} {case['crypt'] or 'password alone'} threads={threads}"
            k = keywords(case, threads=threads)
            run += 1
            out = tmp_path / f"out{run}"
            found.expect(outcome(lambda: vesk.decompress(case["container"], out, **k)) == case["status"], where,
                         "file: status")
            if case["status"] == 0:
                found.expect(out.read_bytes() == case["released"], where, "file: content")
            else:
                found.expect(not out.exists(), where, "file: a file appeared")
            appended = tmp_path / f"appended{run}"
            appended.write_bytes(b"before\n")
            found.expect(outcome(lambda: vesk.decompress(case["container"], appended, append=True, **k)) ==
                         case["status"], where, "append: status")
            found.expect(appended.read_bytes() == b"before\n" + (case["released"] if case["status"] == 0 else b""),
                         where, "append: other records")
            folder = tmp_path / f"selection{run}"
            folder.mkdir()
            (folder / "in1.dat").write_bytes(b"old\n")
            found.expect(outcome(lambda: vesk.decompress(case["container"], case["selection"], opath=folder, **k)) ==
                         case["status"], where, "selection: status")
            if case["status"] == 0:
                found.expect(b"".join((folder / n).read_bytes() for n in case["selected"]) == case["released"],
                             where, "selection: content")
            else:
                found.expect(sorted(os.listdir(folder)) == ["in1.dat"], where, "selection: a file appeared")
                found.expect((folder / "in1.dat").read_bytes() == b"old\n", where, "selection: a file was replaced")
    found.check()


def test_readers_hand_out_only_what_the_case_allows(cases, capfd):
    import vesk.dask

    found = Findings()
    for case in cases:
        where = f"{case['name']} {case['crypt'] or 'password alone'}"
        k = keywords(case)
        got = []

        def read_all():
            with vesk.open(case["container"], **k) as archive:
                for member in archive:
                    got.extend(member.records())

        capfd.readouterr()
        found.expect(outcome(read_all) == case["status"], where, "open: status")
        # The own cipher authenticates nothing: a reader of it says so (warning 358).
        found.expect((" 358: " in capfd.readouterr().err) == case["warns"], where, "open: warning 358")
        found.expect(b"".join(r + b"\n" for r in got) == case["released"], where, "open: other records")

        def pass_over():
            with vesk.open(case["container"], **k) as archive:
                for _ in archive:
                    pass

        found.expect(outcome(pass_over) == case["skipped"], where, "members passed over: status")

        # Dask: the members are counted first (every member passed over), then each read.
        records = []

        def bag():
            records.extend(vesk.dask.read_records([case["container"]], **k).compute(scheduler="synchronous"))

        expected = case["skipped"] or case["status"]
        found.expect(outcome(bag) == expected, where, "dask: status")
        if expected == 0:
            found.expect(b"".join(r + b"\n" for r in records) == case["released"], where, "dask: other records")
    found.check()
