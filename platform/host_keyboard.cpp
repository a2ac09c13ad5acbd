// Keyboard on the host: written with the window group.
