"""vesk: record files compressed and encrypted into multi-member containers, from Python.

Keywords are the command line's: ``mode="adc"``, ``inrecformat="fix"``, ``inrecsize=80``,
``password="..."``; True gives the keyword alone (``nopath=True``: ``nopath``), False ``no``. Failures raise :class:`Error` with the
message number and text the command line shows (a refusal of the system, such as a full disk,
with the system's error number). The coding runs with the GIL released; Ctrl-C (any signal
handler that raises) ends a running job, which removes the files it was writing. Readers and
writers may be shared between threads.

    import vesk
    vesk.compress(["a.txt", "b.txt"], "ab.vsk", mode="adc")
    with vesk.open("ab.vsk") as members:
        for member in members:
            for record in member.records():
                ...
    vesk.decompress("ab.vsk", "out.txt")
"""

import warnings

from . import _vesk

__all__ = ["Error", "JobResult", "Member", "open", "create", "compress", "decompress", "run", "version"]


class Error(Exception):
    """A failed job or call: ``number`` is the message number (the system's error number
    when ``system_error``), ``text`` its text, ``status`` the job's final status as the
    command line returns it."""

    def __init__(self, status, number, system_error, text):
        super().__init__(f"{'system error' if system_error else 'message'} {number}: {text}")
        self.status = status
        self.number = number
        self.system_error = system_error
        self.text = text


def _check(status):
    code, number, system_error, text = status
    if code != 0:
        raise Error(code, number, system_error, text)


def keyword_string(keywords):
    """The command line's keyword string (``k=v,k=v``) for keyword arguments."""
    parts = []
    for name, value in keywords.items():
        if value is None:
            continue
        if value is True:
            text = name
        else:
            text = f"{name}={'no' if value is False else value}"
        if "," in text:
            raise ValueError(f"a keyword value cannot hold a comma: {name}")
        parts.append(text)
    return ",".join(parts)


class JobResult(dict):
    """The status and statistics of a job: ``status`` (0), ``records``, ``plain_bytes`` and
    ``compressed_bytes`` (summed over the compressed files written or read)."""

    __getattr__ = dict.__getitem__


def _job(parameters):
    result = _vesk.run_job(parameters)
    _check(result["status"])
    result["status"] = 0
    return JobResult(result)


def run(parameters):
    """Runs a job from the command line's parameter string, as ``vesk4 <parameters>``."""
    return _job(parameters)


def _names(value):
    if isinstance(value, (str, bytes)) or hasattr(value, "__fspath__"):
        return [str(value)]
    return [str(v) for v in value]


def compress(inputs, output, **keywords):
    """Compresses the input files (a name or names, wildcards allowed) into the compressed
    file ``output``, one member each. Returns a :class:`JobResult`; raises :class:`Error`."""
    names = _names(inputs)
    head = "compress"
    if len(names) == 1:
        head += f",veskin={names[0]}"
    elif names:
        head += ",veskin=(" + ",".join(names) + ")"
    head += f",veskfile={output}"
    rest = keyword_string(keywords)
    return _job(head + ("," + rest if rest else ""))


def decompress(path, output=None, **keywords):
    """Decompresses the compressed file ``path`` into ``output`` (None: the members' stored
    names). Returns a :class:`JobResult`; raises :class:`Error`."""
    head = f"decompress,veskfile={path}"
    if output is not None:
        head += f",veskout={output}"
    rest = keyword_string(keywords)
    return _job(head + ("," + rest if rest else ""))


class Member:
    """A member of an open compressed file: ``name``, ``attributes`` (its stored attribute
    record, bytes), ``record_format``, ``record_size``, ``organisation``, ``method``."""

    def __init__(self, archive, description):
        self._archive = archive
        self._index = archive._member_index
        self.name = description["name"]
        self.attributes = description["attributes"]
        self.record_format = description["record_format"]
        self.record_size = description["record_size"]
        self.block_size = description["block_size"]
        self.organisation = description["organisation"]
        self.method = description["method"]

    def records(self):
        """Yields the member's records as bytes, in order. Only the current member can be
        read: once the next member is taken, this one has passed."""
        return self._archive._records(self._index)

    def __repr__(self):
        return f"vesk.Member({self.name!r})"


class _Archive:
    """What :func:`open` returns: an iterable of members, and a context manager."""

    def __init__(self, path, keywords):
        self._reader = _vesk.Reader()
        self._member_index = 0
        self._ended = False
        _check(self._reader.open(str(path), keywords))

    def __iter__(self):
        while not self._ended:
            description = self._reader.next_member()
            if description is None:
                self._ended = True
                _check(self._reader.status())
                return
            self._member_index += 1
            yield Member(self, description)

    def _records(self, index):
        if index != self._member_index:
            raise ValueError("this member has passed; read the records of the current member")
        while True:
            batch = self._reader.next_records(1024)
            if not batch:
                _check(self._reader.status())
                return
            yield from batch

    def close(self):
        """Closes the file; raises :class:`Error` for a failure on the way."""
        _check(self._reader.close())

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        status = self._reader.close()
        if kind is None:
            _check(status)


def open(path, password=None, **keywords):  # noqa: A001 - the package's own open
    """Opens a compressed file for reading: an iterable of :class:`Member`, best used in a
    ``with`` block. Keywords are those of decompressing (``cryptmode=``, ``translate=`` ...)."""
    if password is not None:
        keywords["password"] = password
    return _Archive(path, keyword_string(keywords))


class Writer:
    """What :func:`create` returns: ``member(name)`` begins a member, ``put(record)`` and
    ``put_many(records)`` add records (bytes), ``close()`` gives the file its name,
    ``abandon()`` gives it up. A writer dropped without either is given up with a
    ResourceWarning, and a failure met on the way is reported as :class:`Error` (through
    ``sys.unraisablehook``, as for any exception in a destructor)."""

    def __init__(self, path, keywords):
        self._open = False
        self._writer = _vesk.Writer()
        _check(self._writer.open(str(path), keywords))
        self._open = True

    def member(self, name):
        _check(self._writer.begin_member(str(name)))

    def put(self, record):
        _check(self._writer.put_records([bytes(record)]))

    def put_many(self, records):
        _check(self._writer.put_records([bytes(r) for r in records]))

    def close(self):
        self._open = False
        _check(self._writer.close())

    def abandon(self):
        """Gives the file up: nothing takes its name, the temporary file is removed. Raises
        :class:`Error` for a failure met on the way."""
        self._open = False
        _check(self._writer.abandon())

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.close()
        else:
            # Given up: the error that left the block is the one to see.
            self._open = False
            self._writer.abandon()

    def __del__(self):
        if getattr(self, "_open", False):
            self._open = False
            status = self._writer.abandon()
            warnings.warn("vesk.Writer was not closed: the file is not written", ResourceWarning, stacklevel=2)
            _check(status)


def create(path, password=None, **keywords):
    """Creates a compressed file to write record by record, with the keywords of compressing
    (``mode=``, ``cryptmode=``, ``inrecformat=`` ... stored with each member)."""
    if password is not None:
        keywords["password"] = password
    return Writer(path, keyword_string(keywords))


def version():
    return _vesk.version()
