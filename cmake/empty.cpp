// Placeholder so that the client library exists before its first folder has sources.
