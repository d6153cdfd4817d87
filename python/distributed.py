"""reflsyn.distributed: reflsyn.solve's studies run on a Dask cluster.

    import distributed, reflsyn.distributed
    client = distributed.Client(distributed.LocalCluster(n_workers=4, threads_per_worker=1))
    rows = reflsyn.distributed.solve(client, 1, Dm=np.linspace(100, 200, 64)[:, None], Lm=60, Te=15,
                                     To=np.linspace(-60, -40, 21), Tp=-100,
                                     analyze=dict(wavelength=1, method="po"), checkpoint="study.npz")

solve() takes reflsyn.solve's arguments and returns exactly what reflsyn.solve returns for the whole grid:
the same dict of arrays, the same columns in the same order, `index` the flat index of the broadcast grid.
The grid is cut into chunks of consecutive flat indices; each chunk is one Dask task, which runs the
compiled module on a worker with `threads` analysis threads (default 1: one per worker thread). A worker
that dies mid-chunk costs that chunk, which Dask runs again elsewhere.

checkpoint=PATH keeps the finished chunks in a NumPy .npz file, rewritten whole (a temporary file in the
same directory, then renamed) as each chunk finishes. Run again with the same arguments, the study loads
what is done and computes only the rest; a file written for other arguments is refused (ValueError).
"""

import hashlib
import json
import math
import os
import tempfile
import threading

import numpy as np

import reflsyn

_VALUES = ("Dm", "F", "Lm", "Ls", "Te", "To", "Tp")
_FORMAT = "reflsyn.distributed checkpoint 1"


def _solve_chunk(option, values, kwargs, first):
    """One chunk on a worker: the designs of flat indices first, first + 1, ... (values already sliced)."""
    rows = reflsyn.solve(option, **values, **kwargs)
    rows["index"] = rows["index"] + first
    return rows


def _digest(h, value):
    """Feeds a canonical form of an argument into the hash `h`: arrays by dtype, shape and bytes."""
    if isinstance(value, dict):
        h.update(b"{")
        for key in sorted(value, key=repr):
            _digest(h, key)
            _digest(h, value[key])
        h.update(b"}")
    elif isinstance(value, (list, tuple)):
        h.update(b"[")
        for v in value:
            _digest(h, v)
        h.update(b"]")
    elif isinstance(value, np.ndarray) or np.isscalar(value) and isinstance(value, np.generic):
        a = np.ascontiguousarray(value)
        h.update(f"array {a.dtype.str} {a.shape}".encode())
        h.update(a.tobytes() if a.dtype != object else repr(a.tolist()).encode())
    elif isinstance(value, os.PathLike):
        h.update(b"path " + os.fsencode(value))
    else:
        h.update(f"{type(value).__name__} {value!r};".encode())


def _encode(column):
    """A column as .npz stores it without pickling: object columns (kind, findings) as JSON text."""
    if column.dtype != object:
        return column
    return np.array([json.dumps(v) for v in column], dtype=str)


def _decode(column, is_json):
    if not is_json:
        return column
    out = np.empty(len(column), dtype=object)
    for k, text in enumerate(column):
        v = json.loads(str(text))
        out[k] = tuple(v) if isinstance(v, list) else v
    return out


class _Checkpoint:
    """The finished chunks of one study in a .npz file: `study` (the arguments' hash), `columns` (the result's
    column names in order, JSON) and each chunk's columns as rows.{first}_{last}.{name}[.json]."""

    def __init__(self, path, study):
        self.path = os.fspath(path)
        self.study = study
        self.columns = None
        self.chunks = {}  # (first, last) -> the chunk's result
        self.lock = threading.Lock()
        if not os.path.exists(self.path):
            return
        with np.load(self.path, allow_pickle=False) as f:
            if "format" not in f.files or str(f["format"]) != _FORMAT:
                raise ValueError(f"checkpoint {self.path}: not a reflsyn.distributed checkpoint")
            if str(f["study"]) != study:
                raise ValueError(
                    f"checkpoint {self.path}: written for another study (other arguments); "
                    "give another file or remove it"
                )
            self.columns = json.loads(str(f["columns"]))
            found = {}
            for name in f.files:
                if not name.startswith("rows."):
                    continue
                span, _, column = name[len("rows."):].partition(".")
                first, last = map(int, span.split("_"))
                found.setdefault((first, last), {})[column] = f[name]
            for span, stored in found.items():
                chunk = {}
                for column in self.columns:
                    is_json = column + ".json" in stored
                    chunk[column] = _decode(stored[column + ".json" if is_json else column], is_json)
                self.chunks[span] = chunk

    def add(self, span, rows):
        """Keeps a finished chunk and writes the file again, whole."""
        with self.lock:
            if self.columns is None:
                self.columns = list(rows)
            self.chunks[span] = rows
            arrays = {"format": np.array(_FORMAT), "study": np.array(self.study),
                      "columns": np.array(json.dumps(self.columns))}
            for (first, last), chunk in self.chunks.items():
                for column in self.columns:
                    a = chunk[column]
                    suffix = ".json" if a.dtype == object else ""
                    arrays[f"rows.{first}_{last}.{column}{suffix}"] = _encode(a)
            directory = os.path.dirname(os.path.abspath(self.path))
            fd, temporary = tempfile.mkstemp(prefix=".checkpoint-", suffix=".npz", dir=directory)
            try:
                with os.fdopen(fd, "wb") as out:
                    np.savez(out, **arrays)
                    out.flush()
                    os.fsync(out.fileno())
                os.replace(temporary, self.path)
            except BaseException:
                os.unlink(temporary)
                raise


def _gaps(done, n):
    """The flat-index ranges [first, last) of 0..n not covered by the finished chunks."""
    gaps, at = [], 0
    for first, last in sorted(done):
        if first > at:
            gaps.append((at, first))
        at = max(at, last)
    if at < n:
        gaps.append((at, n))
    return gaps


def _workers_threads(client):
    try:
        return max(1, sum(client.nthreads().values()))
    except Exception:  # a client without workers yet
        return 1


def solve(client, option, *, chunk=None, checkpoint=None, progress=False, threads=1, **kwargs):
    """reflsyn.solve(option, **kwargs) for the whole broadcast grid, computed on the Dask cluster of `client`
    in chunks of `chunk` consecutive designs (default: about four chunks per worker thread, at most 1000
    designs). Returns what reflsyn.solve returns: a dict of 1-D arrays, `index` the flat index.

    threads: analysis threads in each chunk's reflsyn.solve (default 1, one per Dask worker thread).
    checkpoint: a .npz file of the finished chunks, written as they finish; a study run again with the
        same arguments computes only the chunks not in it. A file written for another study: ValueError.
    progress: True shows Dask's progress bar (in a terminal, or a widget in Jupyter).
    """
    import distributed

    values = {k: kwargs.pop(k) for k in _VALUES if k in kwargs and kwargs[k] is not None}
    for k in _VALUES:
        kwargs.pop(k, None)
    arrays = {k: np.asarray(v) for k, v in values.items()}
    # The arguments checked here, on no design, so that a bad one is refused before any work: numbers as
    # empty arrays, anything else as given (reflsyn.solve says what is wrong with it).
    empty = reflsyn.solve(
        option, **{k: a.reshape(-1)[:0] if a.dtype.kind in "biuf" else values[k] for k, a in arrays.items()},
        threads=threads, **kwargs)
    try:
        shape = np.broadcast_shapes(*(a.shape for a in arrays.values()))
    except ValueError:
        shapes = " ".join(str(a.shape) for a in arrays.values())
        raise ValueError(f"the values cannot be broadcast to one shape: {shapes}") from None
    n = math.prod(shape)
    max_designs = kwargs.get("max_designs", 10000000)
    if isinstance(max_designs, int) and n > max_designs:
        raise ValueError(f"the values make {n} designs, more than max_designs allows ({max_designs})")
    if chunk is None:
        chunk = min(1000, max(1, math.ceil(n / (4 * _workers_threads(client)))))
    if not isinstance(chunk, int) or isinstance(chunk, bool) or chunk < 1:
        raise ValueError(f"chunk: needs a whole number of designs, 1 or more, not {chunk!r}")

    h = hashlib.sha256()
    _digest(h, [option, shape, {k: np.broadcast_to(a, shape) for k, a in arrays.items()}, kwargs])
    store = _Checkpoint(checkpoint, h.hexdigest()) if checkpoint is not None else None
    if store is not None and store.columns is not None and store.columns != list(empty):
        raise ValueError(f"checkpoint {store.path}: written for another study (other columns)")
    done = dict(store.chunks) if store is not None else {}

    flat = {k: np.broadcast_to(a, shape).reshape(-1) for k, a in arrays.items()}
    spans = [(first, min(first + chunk, last)) for gap_first, last in _gaps(done, n)
             for first in range(gap_first, last, chunk)]
    futures = {}
    for first, last in spans:
        part = {k: np.ascontiguousarray(a[first:last]) for k, a in flat.items()}
        f = client.submit(_solve_chunk, option, part, dict(kwargs, threads=threads), first, pure=False)
        futures[f] = (first, last)
    bar = None
    if progress and futures:
        if _in_notebook():
            distributed.progress(list(futures))  # a widget, updated by the notebook's event loop
        else:
            # The terminal's bar waits for the futures: beside the loop that keeps the checkpoint.
            bar = threading.Thread(target=distributed.progress, args=(list(futures),), daemon=True)
            bar.start()
    for f in distributed.as_completed(list(futures)):
        span = futures[f]
        rows = f.result()
        done[span] = rows
        if store is not None:
            store.add(span, rows)
        f.release()
    if bar is not None:
        bar.join(timeout=10)

    if not done:
        return empty
    parts = [done[span] for span in sorted(done)]
    return {column: np.concatenate([p[column] for p in parts]) for column in empty}


def _in_notebook():
    try:
        from IPython import get_ipython

        shell = get_ipython()
        return shell is not None and "IPKernelApp" in shell.config
    except Exception:
        return False
