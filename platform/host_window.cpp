// The window group on the host. Not written yet.
