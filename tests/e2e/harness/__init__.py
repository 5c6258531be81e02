"""End-to-end harness: the real shell in a private namespace with stand-in services."""
