"""vesk.dask on a LocalCluster of two workers: one job per file, containers equal to the
program's byte for byte; decompress_files back; read_records as a bag partitioned by member."""

import os

import pytest

distributed = pytest.importorskip("distributed")

import vesk  # noqa: E402
from vesk.dask import compress_files, decompress_files, read_records  # noqa: E402


@pytest.fixture(scope="module")
def client():
    # Threads, not processes: quick to start; the jobs take turns in the one process.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def generate(folder, count):
    paths = []
    for n in range(count):
        path = folder / f"file{n:02d}.txt"
        path.write_text("".join(f"{n:02d} {k:06d} {k * 7919 % 10007} payment\n" for k in range(200 + 50 * n)))
        paths.append(str(path))
    return paths


def test_compress_files_writes_the_programs_bytes(tmp_path, client, vesk4):
    inputs = tmp_path / "in"
    inputs.mkdir()
    paths = generate(inputs, 20)
    # cx8 without the file information: the same bytes run after run (adc containers carry
    # their time of compression).
    table = compress_files(paths, tmp_path / "out", client=client, mode="cx8", nofinfo=True, show="error",
                           nopath=True)
    assert list(table["status"]) == [0] * 20
    assert list(table["file"]) == paths
    for row in table.itertuples():
        name = os.path.basename(row.file)
        assert row.output == str(tmp_path / "out" / (name + ".vsk"))
        assert row.bytes_out == os.path.getsize(row.output)
        assert row.bytes_in == os.path.getsize(row.file)
        vesk4(f"compress,show=error,mode=cx8,nofinfo,nopath,veskin=in/{name},veskfile={name}.cli")
        assert (tmp_path / f"{name}.cli").read_bytes() == open(row.output, "rb").read(), name

    back = decompress_files(list(table["output"]), tmp_path / "back", client=client, show="error")
    assert list(back["status"]) == [0] * 20
    for path in paths:
        assert (tmp_path / "back" / os.path.basename(path)).read_bytes() == open(path, "rb").read()

    # The bag: one partition per member, records in order.
    bag = read_records(list(table["output"])[:3], show="error")
    assert bag.npartitions == 3
    records = bag.compute(scheduler=client.get)
    expected = [line.encode() for p in paths[:3] for line in open(p).read().splitlines()]
    assert records == expected


def test_failed_files_are_in_the_table(tmp_path, client):
    good = tmp_path / "good.txt"
    good.write_text("a\n")
    table = compress_files([str(good), str(tmp_path / "missing.txt")], tmp_path / "out", client=client, show="none")
    assert list(table["status"]) == [0, 31]
    assert table["text"][1]


def test_read_records_translates_to_text(tmp_path, client, vesk4):
    cards = "".join(f"CARD {n:03d}".ljust(80) for n in range(20)).encode("cp500")
    (tmp_path / "cards.ebc").write_bytes(cards)
    vesk4("compress,show=error,veskin=cards.ebc,inrecformat=fix,inrecsize=80,veskfile=cards.vsk")
    bag = read_records([str(tmp_path / "cards.vsk")], translate="ebcdic_ascii", show="error")
    lines = bag.compute(scheduler=client.get)
    assert lines[0] == "CARD 000".ljust(80) and len(lines) == 20 and all(isinstance(x, str) for x in lines)
