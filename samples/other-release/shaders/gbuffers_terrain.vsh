#version 120

// VORDEL Shader Pack, later release.

// Terrain; leaves and tall grass wave in the wind.

uniform mat4 gbufferModelView;
uniform mat4 gbufferModelViewInverse;
uniform vec3 cameraPosition;
uniform float frameTimeCounter;

attribute vec4 mc_Entity;

varying vec4 color;
varying vec2 texcoord;
varying vec2 lightmapCoord;
varying vec3 normal;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	lightmapCoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;
	normal = normalize(gl_NormalMatrix * gl_Normal);

	vec4 position = gbufferModelViewInverse * (gl_ModelViewMatrix * gl_Vertex);
	bool waving = mc_Entity.x == 18.0 || mc_Entity.x == 31.0;
	if (waving) {
		vec3 absolute = position.xyz + cameraPosition;
		position.x += 0.04 * sin(frameTimeCounter * 1.3 + absolute.x + absolute.z);
	}

	gl_Position = gl_ProjectionMatrix * (gbufferModelView * position);
}
