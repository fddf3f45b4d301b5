#version 120

// VORDEL Shader Pack, later release.

// Rain and snow particles.

uniform float frameTimeCounter;
uniform float rainStrength;

varying vec4 color;
varying vec2 texcoord;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	color = gl_Color;

	gl_Position = ftransform();

	// The wind leans the streaks after the projection; the compound
	// assignment below keeps any shift made to gl_Position before it.
	float sway = sin(frameTimeCounter * 1.7 + gl_Vertex.y) * 0.02 * rainStrength;
	gl_Position += vec4(sway * gl_Position.w, 0.0, 0.0, 0.0);
}
