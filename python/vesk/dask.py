"""vesk.dask: many files on a Dask cluster, one job per file.

    from vesk.dask import compress_files, decompress_files, read_records
    table = compress_files(glob.glob("in/*.dat"), "out", mode="adc")   # a LocalCluster
    table = compress_files(paths, "out", client=Client("tcp://scheduler:8786"), mode="adc")
    bag = read_records(glob.glob("out/*.vsk"))                          # records as bytes
    lines = read_records(paths, translate="ebcdic")                     # text lines

Each job runs on a worker through the same job runner as the vesk4 command, so a file
compressed here is the same bytes as one the command compresses with the same keywords.
The table returned lists, per file, its status (0, or the message number), the message text,
and the sizes of the file read and of the file written; a failed file does not stop the
others.
"""

import os

import vesk

__all__ = ["compress_files", "decompress_files", "read_records"]


def _compress_one(path, output, keywords):
    try:
        vesk.compress([path], output, **keywords)
        return (path, output, 0, "", _size(path), _size(output))
    except vesk.Error as error:
        return (path, output, error.number, error.text, _size(path), 0)


def _decompress_one(path, output, keywords):
    try:
        vesk.decompress(path, output, **keywords)
        return (path, output, 0, "", _size(path), _size(output))
    except vesk.Error as error:
        return (path, output, error.number, error.text, _size(path), 0)


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def _table(rows):
    import pandas

    return pandas.DataFrame(rows, columns=["file", "output", "status", "text", "bytes_in", "bytes_out"])


def _run(job, pairs, client, keywords):
    from dask import delayed

    tasks = [delayed(job, pure=False)(path, output, keywords) for path, output in pairs]
    if client is None:
        from distributed import Client, LocalCluster

        with LocalCluster(processes=True, threads_per_worker=1) as cluster, Client(cluster) as local:
            rows = local.gather(local.compute(tasks))
    else:
        rows = client.gather(client.compute(tasks))
    return _table(rows)


def compress_files(paths, out_dir, client=None, **keywords):
    """Compresses each file into ``out_dir/<base name>.vsk``, one job per file on the cluster
    of ``client`` (any ``distributed.Client``; None: a LocalCluster for the call). Keywords
    are the command line's. Returns a pandas DataFrame: file, output, status, text, bytes_in,
    bytes_out."""
    os.makedirs(out_dir, exist_ok=True)
    pairs = [(os.fspath(p), os.path.join(out_dir, os.path.basename(os.fspath(p)) + ".vsk")) for p in paths]
    return _run(_compress_one, pairs, client, keywords)


def decompress_files(paths, out_dir, client=None, **keywords):
    """Decompresses each compressed file into ``out_dir/<base name>`` (without ``.vsk``), one
    job per file, as :func:`compress_files` does; the same table."""
    os.makedirs(out_dir, exist_ok=True)
    pairs = []
    for p in paths:
        base = os.path.basename(os.fspath(p))
        if base.endswith(".vsk"):
            base = base[: -len(".vsk")]
        pairs.append((os.fspath(p), os.path.join(out_dir, base)))
    return _run(_decompress_one, pairs, client, keywords)


def _members(path, keywords):
    """The (path, member index) of each member of a compressed file."""
    with vesk.open(path, **keywords) as archive:
        return [(path, index) for index, _ in enumerate(archive)]


def _member_records(part, keywords, text):
    path, wanted = part
    records = []
    with vesk.open(path, **keywords) as archive:
        for index, member in enumerate(archive):
            if index == wanted:
                records = list(member.records())
                break
    if text:
        return [r.decode("latin-1") for r in records]
    return records


def read_records(paths, **keywords):
    """A dask bag of the records of the compressed files, one partition per member, in file
    and member order: bytes, or with ``translate=...`` the translated records decoded as text
    lines. Keywords are those of decompressing (``password=``, ``translate=`` ...). The bag is
    lazy: compute it with any scheduler or client."""
    import dask.bag as db
    from dask import delayed

    text = keywords.get("translate") not in (None, "none")
    parts = []
    for path in paths:
        parts.extend(_members(os.fspath(path), keywords))
    return db.from_delayed([delayed(_member_records, pure=True)(part, keywords, text) for part in parts])
