#version 120

// VORDEL Shader Pack, later release.

// Untextured lines: block selection outline, leash, debug boxes.

uniform float outlineBias;

varying vec4 color;
varying vec2 lightmapCoord;

void main() {
	lightmapCoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;

	if (outlineBias > 0.0) {
		// The outline is drawn straight through, pulled towards the camera.
		gl_Position=ftransform();
		gl_Position.z -= outlineBias * gl_Position.w;
	} else {
		gl_Position = ftransform();
	}
}
