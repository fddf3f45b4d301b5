#version 120

// Second full-screen pass: reflections on water, the sky and a flat cloud
// layer.

uniform sampler2D gcolor;
uniform sampler2D gdepth;
uniform sampler2D gnormal;
uniform sampler2D noisetex;

uniform mat4 gbufferProjection;
uniform mat4 gbufferProjectionInverse;
uniform mat4 gbufferModelViewInverse;
uniform vec3 cameraPosition;
uniform vec3 skyColor;
uniform float frameTimeCounter;
uniform float rainStrength;

varying vec4 texcoord;

struct SurfaceStruct {
	vec4 color;
	vec3 normal;
	float depth;
	float water;
	vec4 screenSpacePosition;
	vec4 viewSpacePosition;
	vec3 sky;
};

float GetDepth(in vec2 coord) {
	return texture2D(gdepth, coord).x;
}

vec4 GetViewSpacePosition(in vec2 coord) {
	vec4 fragposition = gbufferProjectionInverse * (vec4(coord, GetDepth(coord), 1.0) * 2.0 - 1.0);
	fragposition /= fragposition.w;
	return fragposition;
}

vec3 convertCameraSpaceToScreenSpace(in vec3 cameraSpace) {
	vec4 clipSpace = gbufferProjection * vec4(cameraSpace, 1.0);
	return clipSpace.xyz / clipSpace.w * 0.5 + 0.5;
}

// Marches the reflected ray in view space and takes the colour of the
// first pixel it passes behind.
vec4 ComputeRaytraceReflection(in SurfaceStruct surface) {
	vec3 cameraSpacePosition = surface.viewSpacePosition.xyz;
	vec3 cameraSpaceVector = normalize(reflect(normalize(cameraSpacePosition), surface.normal)) * 0.6;
	vec3 cameraSpaceVectorPosition = cameraSpacePosition + cameraSpaceVector;
	for (int i = 0; i < 24; ++i) {
		vec3 currentPosition = convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);
		if (any(lessThan(currentPosition.xy, vec2(0.0))) || any(greaterThan(currentPosition.xy, vec2(1.0))))
			break;
		float sceneDepth = GetDepth(currentPosition.st);
		if (currentPosition.z > sceneDepth && currentPosition.z - sceneDepth < 0.01)
			return vec4(texture2D(gcolor, currentPosition.st).rgb, 1.0);
		cameraSpaceVector *= 1.25;
		cameraSpaceVectorPosition += cameraSpaceVector;
	}
	return vec4(0.0);
}

void CloudPlane(inout SurfaceStruct surface, in vec3 rayDirection)
{
	float cloudAltitude = 220.0 - cameraPosition.y;
	if (rayDirection.y <= 0.0)
		return;
	float distanceToPlane = cloudAltitude / rayDirection.y;
	vec2 cloudCoord = (cameraPosition.xz + rayDirection.xz * distanceToPlane) * 0.002;
	cloudCoord.x += frameTimeCounter * 0.001;
	float coverage = smoothstep(0.4, 0.8, texture2D(noisetex, cloudCoord).x + rainStrength * 0.3);
	surface.sky = mix(surface.sky, vec3(1.0), coverage * clamp(rayDirection.y * 4.0, 0.0, 1.0));
}

vec4 ComputeFakeSkyReflection(inout SurfaceStruct surface) {
	// Water that reflects nothing on screen shows the sky instead.
	surface.viewSpacePosition = GetViewSpacePosition(texcoord.st);
	vec3 viewDirection = normalize(surface.viewSpacePosition.xyz);
	vec3 reflected = (gbufferModelViewInverse * vec4(reflect(viewDirection, surface.normal), 0.0)).xyz;
	float fresnel = pow(1.0 - clamp(dot(-viewDirection, surface.normal), 0.0, 1.0), 5.0);
	vec3 sky = mix(skyColor * 0.6, surface.sky, clamp(reflected.y, 0.0, 1.0));
	return vec4(sky, fresnel * 0.9 + 0.1);
}

void main() {
	SurfaceStruct surface;
	surface.color = texture2D(gcolor, texcoord.st);
	vec4 normalData = texture2D(gnormal, texcoord.st);
	surface.normal = normalize(normalData.rgb * 2.0 - 1.0);
	surface.water = normalData.a;
	surface.depth = GetDepth(texcoord.st);
	surface.screenSpacePosition = vec4(texcoord.st, surface.depth, 1.0);
	surface.viewSpacePosition = gbufferProjectionInverse * (surface.screenSpacePosition * 2.0 - 1.0);
	surface.viewSpacePosition /= surface.viewSpacePosition.w;
	surface.sky = skyColor * (1.0 - rainStrength * 0.4);
	CloudPlane(surface, -normalize((gbufferModelViewInverse * surface.viewSpacePosition).xyz));

	vec3 color = surface.color.rgb;
	if (surface.depth >= 1.0) {
		color = surface.sky;
	} else if (surface.water > 0.5) {
		vec4 reflection = ComputeRaytraceReflection(surface);
		vec4 fakeSky = ComputeFakeSkyReflection(surface);
		color = mix(color, mix(fakeSky.rgb, reflection.rgb, reflection.a), fakeSky.a);
	}

	gl_FragData[0] = vec4(color, 1.0);
}
