#pragma once
// Registers the diagnosis page's pictures (they live in the program's static library) once,
// before a form or the style sheet names one.
void registerDiagnosePictures();
