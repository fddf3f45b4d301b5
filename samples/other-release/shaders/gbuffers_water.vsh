#version 120

// VORDEL Shader Pack, later release.

// Water, ice and stained glass.

uniform mat4 gbufferModelView;
uniform mat4 gbufferModelViewInverse;
uniform vec3 cameraPosition;
uniform float frameTimeCounter;

attribute vec4 mc_Entity;

varying vec4 color;
varying vec2 texcoord;
varying vec2 lightmapCoord;
varying vec3 normal;
varying float isWater;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	lightmapCoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;
	normal = normalize(gl_NormalMatrix * gl_Normal);
	isWater = float(mc_Entity.x == 8.0 || mc_Entity.x == 9.0);

	vec4 worldposition = vec4(0.0f);
	worldposition = gbufferModelViewInverse * (gl_ModelViewMatrix * gl_Vertex);
	vec3 absolute = worldposition.xyz + cameraPosition;
	worldposition.y += isWater * 0.05 * sin(absolute.x * 0.8 + absolute.z * 0.6 + frameTimeCounter * 2.0);

	gl_Position = gl_ProjectionMatrix * (gbufferModelView * worldposition);
}
