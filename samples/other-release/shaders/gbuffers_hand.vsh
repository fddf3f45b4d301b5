#version 120

// VORDEL Shader Pack, later release.

// The held item; a narrower field of view keeps it from stretching.

uniform float handFov;

varying vec4 color;
varying vec2 texcoord;
varying vec2 lightmapCoord;
varying vec3 normal;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	lightmapCoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;
	normal = normalize(gl_NormalMatrix * gl_Normal);

	if (handFov > 0.0) {
		vec4 position = gl_ModelViewMatrix * gl_Vertex;
		position.xy *= handFov;
		gl_Position = gl_ProjectionMatrix * position;
	} else {
		gl_Position = ftransform();
	}
}
