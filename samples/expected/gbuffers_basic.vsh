//Shaders Converted to 3D Vision by Tavrin & Brenwick
#version 120
uniform float g_depth;
uniform float g_eye;
uniform float g_eye_separation;
uniform float g_convergence;


// Untextured lines: block selection outline, leash, debug boxes.

uniform float outlineBias;

varying vec4 color;
varying vec2 lmcoord;

void main() {
	lmcoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;

	if (outlineBias > 0.0) {
		// The outline is drawn straight through, pulled towards the camera.
		gl_Position=ftransform();
		gl_Position.z -= outlineBias * gl_Position.w;
	} else {
		gl_Position = ftransform();
gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);

	}
}
