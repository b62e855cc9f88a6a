// Soft key 3 of the further-functions row: the fibre's refractive index
// edited with the knob. Refused with error 45 while a measurement runs; the
// application pushes the editing context (CShellApp::PushRefractiveIndexContext).
#pragma once

void RefractiveIndexKey();
