// Host of a precompiled header; nothing links it.
