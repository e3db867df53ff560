// The printer link's transports and API are added to this library one source file per part.
