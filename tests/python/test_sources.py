# Point chambers and models of several sources from Python: the check values,
# the sum of sources, the grid's record of them, and the refusals.
import math

import numpy as np
import pytest

import slipkit


def half_unit(value):
    return 0.5e-3 * 10 ** math.floor(math.log10(abs(value))) if value else 1e-15


# nu 0.25, dV 1e6 m^3, d 4 km: r km, radial mm, up mm.
CHECKS = [(0, 0, 14.92), (2, 5.338, 10.68), (4, 5.275, 5.275), (10, 1.911, 0.7643)]


@pytest.mark.parametrize("r, radial, up", CHECKS)
def test_a_chamber_gives_the_check_values_in_every_direction(r, radial, up):
    azimuths = np.radians([0, 45, 200])
    east, north, vertical = slipkit.model_at(
        1.5 + r * np.sin(azimuths), -2 + r * np.cos(azimuths),
        [slipkit.Chamber(depth=4, volume=1e6, x=1.5, y=-2)])
    np.testing.assert_allclose(1000 * np.hypot(east, north), radial, rtol=0, atol=half_unit(radial))
    np.testing.assert_allclose(1000 * vertical, up, rtol=0, atol=half_unit(up))


def test_sources_add_and_a_model_of_one_fault_is_that_fault():
    fault = slipkit.Fault(strike=10, rake=180, x=-6, y=2.5)
    chamber = {"kind": "chamber", "depth": 3, "volume": -4e6, "x": 7}
    points = np.array([[0, 0], [7, 0], [-6, 2.5], [3.3, -8.1]]).T
    both = slipkit.model_at(points[0], points[1], [fault, chamber])
    alone = slipkit.elastic_at(points[0], points[1], strike=10, rake=180, x=-6, y=2.5)
    inflating = slipkit.model_at(points[0], points[1], chamber)
    for total, f, c in zip(both, alone, inflating):
        np.testing.assert_array_equal(total, f + c)

    grid = slipkit.model([fault], cell=0.25)
    own = slipkit.elastic(strike=10, rake=180, x=-6, y=2.5, cell=0.25)
    for name in ("east", "north", "up"):
        np.testing.assert_array_equal(grid[name].values, own[name].values)
    assert grid.attrs["kind"] == "fault" and grid.attrs["x"] == -6


def test_a_model_grid_records_its_sources_and_survives_the_netcdf(tmp_path):
    sources = [slipkit.Fault(x=-10), slipkit.Chamber(depth=2, volume=5e6, x=8),
               {"kind": "chamber", "y": -12}]
    grid = slipkit.model(sources, cell=0.1)
    assert grid.attrs["sources"] == 3
    assert [grid.attrs[f"source{k}_kind"] for k in (1, 2, 3)] == ["fault", "chamber", "chamber"]
    assert grid.attrs["source2_depth"] == 2 and grid.attrs["source3_y"] == -12
    assert grid.attrs["title"].endswith("1 fault and 2 chambers")
    slipkit.write(grid, tmp_path / "m.nc")
    back = slipkit.read_grid(tmp_path / "m.nc")
    for name in ("sources", "source1_x", "source2_volume", "source3_kind", "cell"):
        assert back.attrs[name] == grid.attrs[name], name
    np.testing.assert_array_equal(back.up.values, grid.up.values)
    dome = slipkit.chamber(depth=2, volume=5e6, x=8, cell=0.1)
    assert dome.attrs["kind"] == "chamber" and dome.attrs["history"].startswith("slipkit.chamber(")
    assert float(dome.up.max()) > 0 and slipkit.fringes(dome)[0].any()


@pytest.mark.parametrize("sources, error, message", [
    ([], ValueError, "an empty list: a model needs at least one source"),
    ([{"kind": "dyke"}], ValueError, "source 1: kind: 'dyke' is no kind; the kinds are fault or chamber"),
    ([{"depth": 3}], ValueError, "source 1: kind: None is no kind"),
    ([{"kind": "chamber"}, {"kind": "chamber", "dpth": 3}], ValueError,
     "source 2: no parameter 'dpth'; a chamber's are depth, volume, x, y, poisson"),
    ([{"kind": "chamber", "depth": 0}], ValueError,
     "source 1: depth: 0 is out of range: more than 0 and at most 1e+07 km"),
    ([{"kind": "fault", "dip": "steep"}], ValueError, "source 1: dip: 'steep' is not a decimal number"),
    ([3], TypeError, "source 1: expected a slipkit.Fault, slipkit.Chamber or dict, not int"),
    (7, TypeError, "expected a list of sources, not int"),
    ([{"kind": "chamber"}] * 10001, ValueError, "10001 sources, more than the 10000 a model takes"),
])
def test_bad_sources_are_refused_with_their_index(sources, error, message):
    for call in (lambda: slipkit.model(sources), lambda: slipkit.model_at(0, 0, sources)):
        with pytest.raises(error) as raised:
            call()
        assert message in str(raised.value)


def test_a_source_refuses_a_value_out_of_range():
    with pytest.raises(ValueError, match="slipkit.Chamber: poisson: 0.5 is out of range"):
        slipkit.Chamber(poisson=0.5)
    with pytest.raises(TypeError):
        slipkit.Fault(cell=0.2)  # the lattice's, not a source's
    assert slipkit.Chamber(depth="3") == slipkit.Chamber(depth=3)


def test_model_at_gives_the_same_bits_in_blocks_on_the_cores_as_point_by_point():
    rng = np.random.default_rng(7)
    east, north = rng.uniform(-40, 40, (2, 20000))
    sources = [slipkit.Fault(strike=20, x=-5), slipkit.Chamber(depth=3, x=6)]
    whole = slipkit.model_at(east, north, sources)
    for first in (0, 4096, 19990):
        part = slipkit.model_at(east[first:first + 10], north[first:first + 10], sources)
        for a, b in zip(whole, part):
            np.testing.assert_array_equal(a[first:first + 10], b)
