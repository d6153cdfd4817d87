"""Type stubs of the compiled module reflsyn: offset Dragonian dual-reflector antennas designed, measured,
analysed and exported as reflsyn-solve does. The docstrings (help(reflsyn.solve)) are built from
reflsyn-solve's option table and say what each argument means."""

from os import PathLike
from typing import Sequence, Literal, TypedDict, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

__version__: str

Engine = Literal["reference", "extended", "exact"]
Kind = Literal["hyperboloid", "ellipsoid", "any"]
Values = Union[float, ArrayLike]

class Analyze(TypedDict, total=False):
    """The settings of an analysis, as reflsyn-solve --analyze reads them."""

    wavelength: float  # in the designs' length unit
    frequency: float  # Hz, with unit
    unit: Literal["m", "cm", "mm", "in", "ft"]
    feed: Literal["cosq", "gaussian", "gaussian-beam", "corrugated"]
    taper: float  # dB at Te, negative
    polarisation: Literal["x", "y", "rhc", "lhc"]
    method: Literal["go", "po", "po+ptd"]  # geometric optics, physical optics, with the rims' edge corrections
    feed_diameter: float
    po_sampling: float  # physical optics: a fixed density (0.25 to 8) in place of the converged sampling
    po_accuracy: float  # physical optics: dB of the peak field the converged output holds to (default -80)
    cut_width: float  # degrees: the cuts' half width (default asin(15 lambda / Dm))
    cut_points: int  # points across each cut (default 1001)
    cut_phi: Sequence[float] | str  # degrees: the cuts' planes (default 0, 45, 90)
    mask: str  # "s580", "s465", "fcc25209" or a CSV file of theta_deg,gain_dBi[,cross_dBi]: mask_margin_dB, ...
    elevation: float  # degrees above the horizon: antenna_temperature_K and G_over_T_dBK
    ground_temperature: float  # K
    sky_temperature: float  # K, the clear sky's at the zenith
    receiver_temperature: float  # K
    feed_pattern: str | dict[float, Cut]  # a .cut file, or cuts as read_cut() gives them
    feed_phase_centre: float  # with feed_pattern, length unit
    waist: float  # feed "gaussian-beam", length unit
    horn_radius: float  # feed "corrugated", length unit
    horn_slant_length: float  # feed "corrugated", length unit
    surface_rms: float  # random surface errors' rms, length unit: ruze_eff, surface_seed (PO: in the figures)
    surface_correlation: float  # their correlation length, length unit (default Dm / 20)
    surface_seed: int  # which random surface (default 1)
    surface: Literal["main", "sub", "both"]  # the reflectors with errors (default main)
    # (DX, DY, DZ) or "DX,DY,DZ": the feed moved off its design point, its pointing kept, length unit,
    # main-reflector frame (x in the plane of symmetry, z along the beam): beam_deg, beam_phi_deg, scan_loss_dB
    feed_offset: tuple[float, float, float] | Sequence[float] | str

# The rows of solve() and export(): `index` (int64, the flat index of the element each row belongs to) and
# reflsyn-solve's fields: float32 for the formulas' single-precision fields, float64 for the exact model's
# and the analysis's, int64 for option and solution, object arrays of str (kind) and of tuples of finding
# codes (findings).
Rows = dict[str, NDArray[np.generic]]

class Cut(TypedDict):
    angle_deg: NDArray[np.float64]
    co_dB: NDArray[np.float64]
    cross_dB: NDArray[np.float64]
    co: NDArray[np.complex128]
    cross: NDArray[np.complex128]

class Grid(TypedDict):
    theta_deg: NDArray[np.float64]  # (NTHETA,)
    phi_deg: NDArray[np.float64]  # (NPHI,)
    co_dB: NDArray[np.float64]  # (NTHETA, NPHI), as the rest
    cross_dB: NDArray[np.float64]
    co: NDArray[np.complex128]
    cross: NDArray[np.complex128]

class Aperture(TypedDict):
    x: NDArray[np.float64]
    y: NDArray[np.float64]
    weight: NDArray[np.float64]
    co: NDArray[np.complex128]
    cross: NDArray[np.complex128]
    shadow: NDArray[np.bool_]

def solve(
    option: int,
    *,
    Dm: Values | None = None,
    F: Values | None = None,
    Lm: Values | None = None,
    Ls: Values | None = None,
    Te: Values | None = None,
    To: Values | None = None,
    Tp: Values | None = None,
    engine: Engine = "reference",
    kind: Kind = "any",
    trace: bool = True,
    analyze: Analyze | None = None,
    threads: int | None = None,
    max_designs: int = 10000000,
    messages: bool = False,
    require: str | Sequence[str] | None = None,  # limits, as --require: "sub_width >= 15lambda"
    with_: str | Sequence[str] | None = None,  # finding codes a design must have, as --with
    without: str | Sequence[str] | None = None,  # finding codes it must not have, as --without
    sort: str | None = None,  # FIELD, FIELD:asc or FIELD:desc: the rows best first, as --sort
    best: int | None = None,  # with sort: the best N only, as --best
    progress: bool = False,  # designs done and time left on sys.stderr, at most once a second
) -> Rows: ...
def optimize(
    option: int,
    goal: str,  # FIELD:max or FIELD:min, as --optimize
    *,
    Dm: float | tuple[float, float] | None = None,  # a number held, or (low, high) searched
    F: float | tuple[float, float] | None = None,
    Lm: float | tuple[float, float] | None = None,
    Ls: float | tuple[float, float] | None = None,
    Te: float | tuple[float, float] | None = None,
    To: float | tuple[float, float] | None = None,
    Tp: float | tuple[float, float] | None = None,
    engine: Engine = "reference",
    kind: Kind = "any",
    trace: bool = True,
    analyze: Analyze | None = None,
    threads: int | None = None,
    messages: bool = False,
    require: str | Sequence[str] | None = None,
    with_: str | Sequence[str] | None = None,
    without: str | Sequence[str] | None = None,
    max_evaluations: int | None = None,  # default 400
    seed: int | None = None,  # default 1
) -> Rows: ...
def cuts(
    option: int,
    *,
    Dm: float | None = None,
    F: float | None = None,
    Lm: float | None = None,
    Ls: float | None = None,
    Te: float | None = None,
    To: float | None = None,
    Tp: float | None = None,
    engine: Engine = "reference",
    kind: Kind = "any",
    solution: int = 1,
    analyze: Analyze,
) -> dict[int, Cut]: ...
def grid(
    option: int,
    *,
    Dm: float | None = None,
    F: float | None = None,
    Lm: float | None = None,
    Ls: float | None = None,
    Te: float | None = None,
    To: float | None = None,
    Tp: float | None = None,
    engine: Engine = "reference",
    kind: Kind = "any",
    solution: int = 1,
    analyze: Analyze,
    grid: tuple[int, int],
    grid_width: float | None = None,
) -> Grid: ...
def aperture(
    option: int,
    *,
    Dm: float | None = None,
    F: float | None = None,
    Lm: float | None = None,
    Ls: float | None = None,
    Te: float | None = None,
    To: float | None = None,
    Tp: float | None = None,
    engine: Engine = "reference",
    kind: Kind = "any",
    solution: int = 1,
    analyze: Analyze,
) -> Aperture: ...
def export(
    option: int,
    *,
    Dm: Values | None = None,
    F: Values | None = None,
    Lm: Values | None = None,
    Ls: Values | None = None,
    Te: Values | None = None,
    To: Values | None = None,
    Tp: Values | None = None,
    engine: Engine = "reference",
    kind: Kind = "any",
    trace: bool = True,
    directory: str | PathLike[str],
    name: str | None = None,
    mesh: int = 64,
    unit: Literal["m", "cm", "mm", "in", "ft"] | None = None,
    export_scale: Literal["m", "cm", "mm", "in", "ft"] | None = None,
    export_frame: Literal["focal", "local"] | None = None,  # local: each reflector at its own vertex
) -> Rows: ...
def read_cut(path: str) -> dict[float, Cut]: ...
def write_cut(path: str, cuts: dict[float, Cut]) -> None: ...
