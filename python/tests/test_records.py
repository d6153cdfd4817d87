"""The module's records are reflsyn-solve's: every option, the three engines and both kinds of subreflector,
single designs, grids and broadcast arrays."""
import numpy as np
import pytest

import reflsyn
from conftest import BY_OPTION, GREGORIAN, SEVERAL, WORKED, assert_records_equal, cli_records

ENGINES = {"reference": [], "extended": ["--arithmetic", "extended"], "exact": ["--exact"]}


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("option", sorted(BY_OPTION))
def test_each_option_and_engine_gives_the_command_lines_record(option, engine):
    values = BY_OPTION[option]
    result = reflsyn.solve(option, engine=engine, **values)
    assert_records_equal(result, cli_records(option, values, ENGINES[engine]))


@pytest.mark.parametrize(
    "values, kind",
    [(WORKED, "hyperboloid"), (GREGORIAN, "ellipsoid"), (GREGORIAN, "any"), (WORKED, "ellipsoid")],
)
def test_exact_designs_of_either_kind(values, kind):
    result = reflsyn.solve(1, engine="exact", kind=kind, **values)
    assert_records_equal(result, cli_records(1, values, ["--exact", "--kind", kind]))
    solved = result["solution"] > 0
    assert all(k.startswith(kind) for k in result["kind"][solved]) or kind == "any"


def test_several_exact_designs_are_rows_of_one_element():
    result = reflsyn.solve(3, engine="exact", **SEVERAL)
    records = cli_records(3, SEVERAL, ["--exact"])
    assert len(records) > 1
    assert_records_equal(result, records)
    assert list(result["index"]) == [0] * len(records)
    assert list(result["solution"]) == list(range(1, len(records) + 1))


@pytest.mark.parametrize("engine", ENGINES)
def test_a_grid_is_the_command_lines_vary_grid(engine):
    # --vary To slowest, then Lm: NumPy's C order over the shape (len(To), len(Lm)).
    Lm = 40 + np.arange(5) * 10.0
    To = -60 + np.arange(3) * 10.0
    result = reflsyn.solve(1, Dm=100, Lm=Lm[None, :], Te=15, To=To[:, None], Tp=-100, engine=engine)
    records = cli_records(
        1, dict(Dm=100, Te=15, Tp=-100), ["--vary", "To=-60:-40:10", "--vary", "Lm=40:80:10", *ENGINES[engine]]
    )
    assert_records_equal(result, records)
    if engine != "exact":
        assert list(result["index"]) == list(range(15))


def test_untraced_records_leave_out_the_model_fields():
    result = reflsyn.solve(1, trace=False, **WORKED)
    assert_records_equal(result, cli_records(1, WORKED, ["--no-trace"]))
    assert "traced_Tu" not in result


def test_values_broadcast_by_numpys_rules():
    Lm = np.array([50.0, 60.0, 70.0])
    To = np.array([[-50.0], [-45.0]])
    result = reflsyn.solve(1, Dm=100, Lm=Lm, Te=np.float32(15), To=To, Tp=-100)
    assert len(result["index"]) == 6
    LM, TO = np.broadcast_arrays(Lm, To)
    for k, (lm, to) in enumerate(zip(LM.ravel(), TO.ravel())):
        one = reflsyn.solve(1, Dm=100, Lm=lm, Te=15, To=to, Tp=-100)
        for name, column in result.items():
            if name == "index":
                continue
            assert column[k] == one[name][0] or (np.isnan(column[k]) and np.isnan(one[name][0])), name
    # A grid reshapes to its axes: the values as given, each along its own axis.
    assert np.array_equal(result["Lm"].reshape(LM.shape), LM.astype(np.float32))
    assert np.array_equal(result["To"].reshape(TO.shape), TO.astype(np.float32))


def test_empty_arrays_give_no_rows():
    result = reflsyn.solve(1, Dm=100, Lm=np.array([]), Te=15, To=-50, Tp=-100)
    assert all(len(v) == 0 for v in result.values())
    assert result["F"].dtype == np.float32


def test_threads_do_not_change_the_rows():
    Lm = np.linspace(20, 120, 101)
    To = np.linspace(-70, -30, 41)[:, None]
    one = reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=To, Tp=-100, threads=1)
    two = reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=To, Tp=-100, threads=3)
    for name in one:
        assert np.array_equal(one[name], two[name], equal_nan=name not in ("findings", "kind")), name


def test_strided_and_integer_arrays_read_as_their_values():
    Lm = np.arange(40, 160, 10).reshape(3, 4).T  # int64, not contiguous
    strided = reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=np.array([-60, -55, -50, -45])[:, None], Tp=-100)
    plain = reflsyn.solve(1, Dm=100, Lm=np.ascontiguousarray(Lm, dtype=float), Te=15.0,
                          To=np.array([[-60.0], [-55.0], [-50.0], [-45.0]]), Tp=-100.0)
    for name in plain:
        assert np.array_equal(strided[name], plain[name], equal_nan=name != "findings"), name
    assert np.array_equal(strided["Lm"].reshape(Lm.shape), Lm.astype(np.float32))


def test_findings_messages_are_the_command_lines_sentences():
    # A grid with clear, blocked and feed-in-beam designs, and the on-axis Cassegrain and Gregorian of one F.
    values = dict(Dm=100, Te=15, To=-50, Tp=-100)
    Lm = np.array([40.0, 95.0, 150.0])
    result = reflsyn.solve(1, Lm=Lm, messages=True, **values)
    records = cli_records(1, values, ["--vary", "Lm=40:160:55"])
    assert "finding_messages" not in reflsyn.solve(1, Lm=Lm, **values)
    on_axis = dict(Dm=100, F=60, Ls=60, Te=15, Tp=0)
    exact = reflsyn.solve(3, engine="exact", messages=True, **on_axis)
    records += cli_records(3, on_axis, ["--exact"])
    codes = list(result["findings"]) + list(exact["findings"])
    sentences = list(result["finding_messages"]) + list(exact["finding_messages"])
    assert any(codes)
    for record, got_codes, got_sentences in zip(records, codes, sentences):
        assert got_codes == tuple(f["code"] for f in record["findings"])
        assert got_sentences == tuple(f["message"] for f in record["findings"])
    with pytest.raises(TypeError, match="messages: needs a bool"):
        reflsyn.solve(1, messages="yes", **WORKED)
