// Placeholder source for a module whose areas have no sources yet.
