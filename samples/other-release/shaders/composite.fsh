#version 120

// First full-screen pass: rebuilds each pixel's position from the depth
// buffer, looks it up in the shadow map and lights the scene.

uniform sampler2D gcolor;
uniform sampler2D gdepth;
uniform sampler2D gnormal;
uniform sampler2D shadow;

uniform mat4 gbufferProjectionInverse;
uniform mat4 gbufferModelViewInverse;
uniform mat4 shadowModelView;
uniform mat4 shadowProjection;
uniform vec3 skyColor;
uniform float rainStrength;

varying vec4 texcoord;
varying vec3 lightVector;

struct SurfaceStruct {
	vec4 albedo;
	vec3 normal;
	float depth;
	vec4 screenSpacePosition;
	vec4 viewSpacePosition;
	float sunlight;
};

float GetDepth(in vec2 coord) {
	return texture2D(gdepth, coord).x;
}

vec4 GetScreenSpacePosition(in vec2 coord) {
	return vec4(coord, GetDepth(coord), 1.0);
}

vec4 GetViewSpacePosition(in vec2 coord) {
	vec4 fragposition = gbufferProjectionInverse * (GetScreenSpacePosition(coord) * 2.0 - 1.0);
	fragposition /= fragposition.w;
	return fragposition;
}

vec3 GetNormal(in vec2 coord) {
	return normalize(texture2D(gnormal, coord).rgb * 2.0 - 1.0);
}

float ShadowLookup(in vec4 worldposition) {
	vec4 shadowPosition = shadowProjection * (shadowModelView * worldposition);
	shadowPosition.xyz = shadowPosition.xyz / shadowPosition.w * 0.5 + 0.5;
	float occluderDepth = texture2D(shadow, shadowPosition.st).x;
	return step(shadowPosition.z - 0.0008, occluderDepth);
}

void main() {
	SurfaceStruct surface;
	surface.albedo = texture2D(gcolor, texcoord.st);
	surface.normal = GetNormal(texcoord.st);
	surface.depth = GetDepth(texcoord.st);
	surface.screenSpacePosition = GetScreenSpacePosition(texcoord.st);
	surface.viewSpacePosition = GetViewSpacePosition(texcoord.st);

	// The shadow map is looked up from the screen-space position, so that
	// anything that moves it moves the shadows with it.
	vec4 viewposition = gbufferProjectionInverse * (surface.screenSpacePosition * 2.0 - 1.0);
	viewposition /= viewposition.w;
	surface.sunlight = ShadowLookup(gbufferModelViewInverse * viewposition);

	vec3 color;
	if (surface.depth >= 1.0) {
		// Sky: the horizon fog thickens towards the ground.
		vec4 worldVector = gbufferModelViewInverse * (-GetViewSpacePosition(texcoord.st));
		float horizon = clamp(-normalize(worldVector.xyz).y * 3.0, 0.0, 1.0);
		color = mix(surface.albedo.rgb, skyColor, horizon * 0.5);
	} else {
		float diffuse = max(dot(surface.normal, normalize(lightVector)), 0.0);
		float light = 0.25 + 0.75 * diffuse * surface.sunlight * (1.0 - rainStrength * 0.5);
		color = surface.albedo.rgb * light;
	}

	gl_FragData[0] = vec4(color, 1.0);
	gl_FragData[1] = vec4(surface.depth, surface.sunlight, 0.0, 1.0);
}
