// Placeholder until the first widget-side platform source exists.
