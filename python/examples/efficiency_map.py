"""The worked design's neighbours: aperture efficiency over Lm and To, and the worked design's cuts."""
import matplotlib.pyplot as plt
import numpy as np
import reflsyn

# Option 1 with Dm = 100 wavelengths, Te = 15 and Tp = -100 degrees, over a grid of Lm and To.
Lm, To = np.meshgrid(np.linspace(40, 120, 41), np.linspace(-60, -35, 26))
grid = reflsyn.solve(1, Dm=100, Lm=Lm, Te=15, To=To, Tp=-100, analyze=dict(wavelength=1))
efficiency = grid["aperture_eff"].reshape(Lm.shape)  # NaN where a design has no aperture field

fig, (left, right) = plt.subplots(1, 2, figsize=(12, 4.8), layout="constrained")
filled = left.contourf(Lm, To, efficiency, levels=np.arange(0.40, 0.86, 0.025))
fig.colorbar(filled, ax=left, label="aperture efficiency")
left.plot(60, -50, "w*", markersize=12)
left.annotate("worked design", (60, -50), xytext=(64, -51.5), color="w")
left.set(xlabel="Lm", ylabel="To (degrees)", title="Option 1: Dm = 100 wavelengths, Te = 15, Tp = -100")

cuts = reflsyn.cuts(1, Dm=100, Lm=60, Te=15, To=-50, Tp=-100, analyze=dict(wavelength=1))
for phi, cut in cuts.items():
    right.plot(cut["angle_deg"], cut["co_dB"], label=f"co-polar, phi = {phi}")
right.set(xlabel="angle from the beam axis (degrees)", ylabel="dB below the peak", ylim=(-60, 2),
          xlim=(-4, 4), title="The worked design's cuts (no cross-polar field)")
right.legend()
fig.savefig("python-map.png", dpi=90)
print(f"best aperture efficiency {np.nanmax(efficiency):.3f} at "
      f"Lm = {Lm.flat[np.nanargmax(efficiency)]:.0f}, To = {To.flat[np.nanargmax(efficiency)]:.0f}")
