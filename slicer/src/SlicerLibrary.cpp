// The slicing engine's stages are added to this library one source file per stage.
