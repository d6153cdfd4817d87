"""reflsyn.distributed: a study on a Dask cluster of two worker processes on loopback gives what reflsyn.solve
gives for the whole grid; a checkpoint lets a stopped study go on without recomputing what is done."""
import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

import reflsyn  # noqa: E402
import reflsyn.distributed as rd  # noqa: E402

# A 3 x 4 grid of option 1 (To down the first axis, Dm along the second) analysed by geometric optics, with
# designs that carry findings (object columns) and values not known (NaN).
GRID = dict(Dm=np.array([80.0, 100.0, 140.0, 200.0]), Lm=60, Te=15,
            To=np.array([[-70.0], [-50.0], [-20.0]]), Tp=-100, analyze=dict(wavelength=1))


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def assert_same(got, want):
    assert list(got) == list(want)
    for name in want:
        g, w = got[name], want[name]
        assert g.dtype == w.dtype and g.shape == w.shape, name
        if w.dtype == object:
            assert g.tolist() == w.tolist(), name
        else:
            assert np.array_equal(g, w, equal_nan=w.dtype.kind == "f"), name


def tasks(stream):
    return sum(1 for t in stream.data if t["key"].startswith("_solve_chunk"))


def test_the_cluster_gives_what_solve_gives(client):
    want = reflsyn.solve(1, **GRID)
    assert any(want["findings"]) and len(want["index"]) == 12
    # Chunks that end inside a row of the grid, and one chunk for the whole grid; the progress bar on.
    for chunk in (5, 12):
        assert_same(rd.solve(client, 1, chunk=chunk, progress=True, **GRID), want)
    # The exact engine: an element may give several rows; the index keeps saying which.
    several = dict(Dm=100, F=200, Ls=np.array([20.0, 25.0, 30.0]), Te=25, Tp=-70, engine="exact")
    assert_same(rd.solve(client, 3, chunk=2, **several), reflsyn.solve(3, **several))


def test_a_checkpoint_resumes_and_refuses_another_study(client, tmp_path):
    path = tmp_path / "study.npz"
    want = reflsyn.solve(1, **GRID)
    with distributed.get_task_stream(client) as stream:
        assert_same(rd.solve(client, 1, chunk=3, checkpoint=path, **GRID), want)
    assert tasks(stream) == 4
    # A study stopped after two chunks: the file as it was then (chunks 0-2 and 6-8).
    with np.load(path) as f:
        kept = {k: f[k] for k in f.files if not k.startswith(("rows.3_", "rows.9_"))}
    np.savez(path, **kept)
    with distributed.get_task_stream(client) as stream:
        assert_same(rd.solve(client, 1, chunk=3, checkpoint=path, **GRID), want)
    assert tasks(stream) == 2
    # Done: nothing more computed, whatever the chunk size now; no temporary left beside it.
    with distributed.get_task_stream(client) as stream:
        assert_same(rd.solve(client, 1, chunk=5, checkpoint=path, **GRID), want)
    assert tasks(stream) == 0
    assert [p.name for p in tmp_path.iterdir()] == ["study.npz"]
    # Another study: other values, another analysis, another option.
    for other in (dict(GRID, Te=16), dict(GRID, analyze=dict(wavelength=2))):
        with pytest.raises(ValueError, match="another study"):
            rd.solve(client, 1, chunk=3, checkpoint=path, **other)
    with pytest.raises(ValueError, match="another study"):
        rd.solve(client, 4, chunk=3, checkpoint=path, Dm=100, Ls=159.8939, Te=15, To=-50, Tp=-100)


def test_bad_arguments_are_refused_before_any_work(client, tmp_path):
    with distributed.get_task_stream(client) as stream:
        for bad in (dict(GRID, Te="x"), dict(GRID, Dm=np.ones((2, 4))), dict(GRID, analyze=dict(wavelength=-1))):
            with pytest.raises((ValueError, TypeError)):
                rd.solve(client, 1, **bad)
    assert tasks(stream) == 0
    with pytest.raises(ValueError, match="chunk"):
        rd.solve(client, 1, chunk=0, **GRID)
    not_ours = tmp_path / "other.npz"
    np.savez(not_ours, a=np.zeros(2))
    with pytest.raises(ValueError, match="not a reflsyn.distributed checkpoint"):
        rd.solve(client, 1, checkpoint=not_ours, **GRID)


def test_a_worker_killed_mid_study_costs_only_its_chunk(client, tmp_path):
    """A worker process killed while the study runs: Dask's nanny starts another and the chunk it held runs
    again; the study ends with every design once and the results of the whole grid."""
    import os
    import signal
    import threading
    import time

    study = dict(Dm=100, Lm=np.linspace(50, 70, 8), Te=15, To=-50, Tp=-100,
                 analyze=dict(wavelength=2, method="po"))
    want = reflsyn.solve(1, **study)
    pids = client.run(os.getpid)
    ended = {}
    path = tmp_path / "killed.npz"
    runner = threading.Thread(
        target=lambda: ended.update(got=rd.solve(client, 1, chunk=1, checkpoint=path, **study)))
    runner.start()
    # Kill a worker while it holds a chunk.
    busy = {}
    while not busy and runner.is_alive():
        busy = {w: keys for w, keys in client.processing().items() if keys}
        time.sleep(0.05)
    assert busy, "the study ended before a worker could be killed"
    time.sleep(0.5)
    os.kill(pids[next(iter(busy))], signal.SIGKILL)
    runner.join(timeout=600)
    assert not runner.is_alive()
    assert_same(ended["got"], want)
    with np.load(path) as f:
        spans = sorted(k for k in f.files if k.startswith("rows.") and k.endswith(".index"))
    assert len(spans) == 8
